// platform/video/video_writer: FFmpeg (libavformat, libavcodec, libswscale, libswresample).
#include "platform/video/video_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <vector>

namespace video {
namespace {

// Turns raw pictures and float sound into an encoded, multiplexed file. Open builds the whole
// FFmpeg chain before the header is written; after that AddPicture converts and encodes each
// picture at once, while AddSound resamples into a fifo from which full encoder frames are drawn.
// Both paths meet in State::Encode, which hands packets to the muxer for interleaving. The first
// error text is kept and stops further input. Finish drains resampler, fifo and encoders in that
// order, then writes the trailer and closes the file.
std::string AvError(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

std::string Lower(std::string s) {
  // tolower is undefined for negative values, so each byte passes through unsigned char first.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool EndsWith(const std::string& s, const char* tail) {
  size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

}  // namespace

// Owns the FFmpeg objects. The pointers start null and the destructor copes with null, so a failed
// Open can drop the writer at any step and release just what was made so far. The streams belong
// to format and are not freed on their own.
struct VideoWriter::State {
  AVFormatContext* format = nullptr;
  AVCodecContext* videoCodec = nullptr;
  AVCodecContext* audioCodec = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  SwsContext* scaler = nullptr;
  SwrContext* resampler = nullptr;
  AVAudioFifo* fifo = nullptr;
  AVFrame* picture = nullptr;
  AVFrame* sound = nullptr;
  AVPacket* packet = nullptr;
  VideoSettings settings;
  int64_t soundPts = 0;       // samples (at the encoder's rate) sent to the encoder
  int64_t soundFramesIn = 0;  // frames handed over at the source rate
  // Set last in Open. The destructor calls Finish only when it is true, because a trailer needs a
  // header before it.
  bool headerWritten = false;
  bool fileOpen = false;

  ~State() {
    av_packet_free(&packet);
    av_frame_free(&picture);
    av_frame_free(&sound);
    if (fifo) av_audio_fifo_free(fifo);
    swr_free(&resampler);
    sws_freeContext(scaler);
    avcodec_free_context(&videoCodec);
    avcodec_free_context(&audioCodec);
    if (format) {
      // avformat_free_context does not close the I/O context, so that has to happen first.
      if (fileOpen) avio_closep(&format->pb);
      avformat_free_context(format);
    }
  }

  // Sends one frame (or the flush, null) to an encoder and writes what comes out.
  int Encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
    int r = avcodec_send_frame(codec, frame);
    // Flushing an encoder that is already flushed returns AVERROR_EOF, which is no failure here.
    if (r < 0 && !(frame == nullptr && r == AVERROR_EOF)) return r;
    // One frame may yield no packet or several, as B-frames make the encoder hold pictures back.
    // Reading goes on until it wants more input (EAGAIN) or is empty after a flush (EOF).
    for (;;) {
      r = avcodec_receive_packet(codec, packet);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return 0;
      if (r < 0) return r;
      // Writing the header may have changed the stream's time base, so encoder ticks are
      // converted: pts 30 in 1/60 units becomes 500 in a 1/1000 base.
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      r = av_interleaved_write_frame(format, packet);
      av_packet_unref(packet);
      if (r < 0) return r;
      // avio buffers and remembers a failed write (a full disk) instead of returning it.
      if (format->pb && format->pb->error < 0) return format->pb->error;
    }
  }

  // Encodes whole encoder frames from the fifo; with flush also the last, shorter one.
  int DrainSound(bool flush) {
    // Encoders that take any length report 0 here. With 1024 per frame and 2500 samples queued,
    // two frames go out and 452 samples stay for the next call, or follow as a short frame when
    // flushing.
    int frameSize = audioCodec->frame_size > 0 ? audioCodec->frame_size : 1024;
    while (av_audio_fifo_size(fifo) >= frameSize || (flush && av_audio_fifo_size(fifo) > 0)) {
      int n = std::min(frameSize, av_audio_fifo_size(fifo));
      // The encoder may still hold the last buffer, so each round gets a new one. Unref also
      // resets the fields, which is why they are all filled in again.
      av_frame_unref(sound);
      sound->nb_samples = n;
      sound->format = audioCodec->sample_fmt;
      sound->sample_rate = audioCodec->sample_rate;
      av_channel_layout_copy(&sound->ch_layout, &audioCodec->ch_layout);
      int r = av_frame_get_buffer(sound, 0);
      if (r < 0) return r;
      av_audio_fifo_read(fifo, reinterpret_cast<void**>(sound->data), n);
      // The encoder's time base is one sample, so the running sample count is the timestamp.
      sound->pts = soundPts;
      soundPts += n;
      r = Encode(audioCodec, audioStream, sound);
      if (r < 0) return r;
    }
    return 0;
  }
};

// Completes a file whose owner never called Finish. A writer dropped by a failed Open has no
// header yet and is only freed.
VideoWriter::~VideoWriter() {
  if (s_ && s_->headerWritten && !finished_) Finish();
}

std::unique_ptr<VideoWriter> VideoWriter::Open(const std::string& path, const VideoSettings& settings,
                                               std::string* error) {
  // Once w exists, returning null through here also destroys it, and State's destructor frees what
  // was made.
  auto fail = [&](const std::string& why) -> std::unique_ptr<VideoWriter> {
    if (error) *error = why;
    return nullptr;
  };
  std::string lower = Lower(path);
  const bool mkv = EndsWith(lower, ".mkv");
  if (!mkv && !EndsWith(lower, ".mp4")) return fail("the file must end in .mp4 or .mkv");
  // YUV420P stores colour at half width and half height, so both sides must be even: 1280x720 has
  // 640x360 chroma planes.
  if (settings.width <= 0 || settings.height <= 0 || settings.width % 2 || settings.height % 2)
    return fail("the picture size must be even and not zero (" + std::to_string(settings.width) + "x" +
                std::to_string(settings.height) + ")");
  if (settings.fps <= 0 || settings.fps > 1000) return fail("the frame rate must be 1 to 1000");

  // FFmpeg's own chatter (x264's settings line, statistics) would drown the progress line.
  av_log_set_level(AV_LOG_ERROR);
  std::unique_ptr<VideoWriter> w(new VideoWriter());
  w->s_ = std::make_unique<State>();
  State& s = *w->s_;
  s.settings = settings;
  int r = avformat_alloc_output_context2(&s.format, nullptr, mkv ? "matroska" : "mp4", path.c_str());
  if (r < 0 || !s.format) return fail("no muxer: " + AvError(r));

  // Picture: H.264 from libx264 when there, otherwise the container's default.
  const AVCodec* vc = avcodec_find_encoder_by_name("libx264");
  if (!vc) vc = avcodec_find_encoder(s.format->oformat->video_codec);
  if (!vc) return fail("FFmpeg has no video encoder for this container");
  s.videoStream = avformat_new_stream(s.format, nullptr);
  s.videoCodec = avcodec_alloc_context3(vc);
  if (!s.videoStream || !s.videoCodec) return fail("out of memory");
  AVCodecContext* v = s.videoCodec;
  v->width = settings.width;
  v->height = settings.height;
  // One tick per picture, which lets AddPicture use its running count as the timestamp.
  v->time_base = AVRational{1, settings.fps};
  v->framerate = AVRational{settings.fps, 1};
  v->pix_fmt = AV_PIX_FMT_YUV420P;
  // A key frame a second: each starts a fragment, so a cut-off file plays to the last one.
  v->gop_size = settings.fps;
  v->max_b_frames = 2;
  // Such containers keep the codec parameters in their header. The flag must be set before
  // avcodec_open2, so that the extradata exists when it is copied to the stream below.
  if (s.format->oformat->flags & AVFMT_GLOBALHEADER) v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* vopts = nullptr;
  if (std::strcmp(vc->name, "libx264") == 0) {
    av_dict_set(&vopts, "preset", "veryfast", 0);
    av_dict_set(&vopts, "crf", "18", 0);
  } else {
    // A quarter of a bit per pixel: 1280x720 at 60 fps gives 13,824,000 bits a second. The cast
    // comes first because large sizes would overflow int.
    v->bit_rate = static_cast<int64_t>(settings.width) * settings.height * settings.fps / 4;
  }
  r = avcodec_open2(v, vc, &vopts);
  // avcodec_open2 leaves the options it did not use in the dictionary, so it is freed whether or
  // not the call succeeded.
  av_dict_free(&vopts);
  if (r < 0) return fail(std::string("cannot start the ") + vc->name + " encoder: " + AvError(r));
  avcodec_parameters_from_context(s.videoStream->codecpar, v);
  s.videoStream->time_base = v->time_base;

  // Sound: AAC in .mp4, Opus in .mkv (AAC when FFmpeg lacks every Opus encoder).
  if (settings.channels > 0) {
    const AVCodec* ac = nullptr;
    if (mkv) {
      ac = avcodec_find_encoder_by_name("libopus");
      if (!ac) ac = avcodec_find_encoder_by_name("opus");
    }
    if (!ac) ac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!ac) return fail("FFmpeg has no sound encoder for this container");
    s.audioStream = avformat_new_stream(s.format, nullptr);
    s.audioCodec = avcodec_alloc_context3(ac);
    if (!s.audioStream || !s.audioCodec) return fail("out of memory");
    AVCodecContext* a = s.audioCodec;
    const bool opus = ac->id == AV_CODEC_ID_OPUS;
    // Opus has no 44100 Hz mode and gets 48000. AAC keeps a 44100 Hz source as it is; other rates,
    // such as 22050, are resampled to 48000.
    a->sample_rate = opus ? 48000 : (settings.sampleRate == 44100 ? 44100 : 48000);
    // The encoder's first format is the fallback; the loop below replaces it with a float one,
    // planar or packed, if the list has any.
    a->sample_fmt = ac->sample_fmts ? ac->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    // Prefer planar float where the encoder takes it (libopus lists s16 first).
    for (const AVSampleFormat* f = ac->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f)
      if (*f == AV_SAMPLE_FMT_FLTP || *f == AV_SAMPLE_FMT_FLT) a->sample_fmt = *f;
    // Sources with more than two channels are mixed down by the resampler: six in, two out.
    av_channel_layout_default(&a->ch_layout, settings.channels >= 2 ? 2 : 1);
    a->bit_rate = 192000;
    a->time_base = AVRational{1, a->sample_rate};
    // FFmpeg's built-in Opus encoder is marked experimental and refuses to open without this.
    if (std::strcmp(ac->name, "opus") == 0) a->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    if (s.format->oformat->flags & AVFMT_GLOBALHEADER) a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    r = avcodec_open2(a, ac, nullptr);
    if (r < 0) return fail(std::string("cannot start the ") + ac->name + " encoder: " + AvError(r));
    avcodec_parameters_from_context(s.audioStream->codecpar, a);
    s.audioStream->time_base = a->time_base;
    AVChannelLayout in;
    av_channel_layout_default(&in, settings.channels);
    r = swr_alloc_set_opts2(&s.resampler, &a->ch_layout, a->sample_fmt, a->sample_rate, &in, AV_SAMPLE_FMT_FLT,
                            settings.sampleRate, 0, nullptr);
    av_channel_layout_uninit(&in);
    if (r < 0 || swr_init(s.resampler) < 0) return fail("cannot resample the sound: " + AvError(r));
    // 4096 samples is just the starting size; av_audio_fifo_write enlarges the fifo when needed.
    s.fifo = av_audio_fifo_alloc(a->sample_fmt, a->ch_layout.nb_channels, 4096);
    if (!s.fifo) return fail("out of memory");
  }

  s.picture = av_frame_alloc();
  s.sound = av_frame_alloc();
  s.packet = av_packet_alloc();
  if (!s.picture || !s.sound || !s.packet) return fail("out of memory");
  s.picture->format = v->pix_fmt;
  s.picture->width = v->width;
  s.picture->height = v->height;
  if (av_frame_get_buffer(s.picture, 0) < 0) return fail("out of memory");
  // Source and target have the same size, so this changes only the pixel format.
  s.scaler = sws_getContext(v->width, v->height, AV_PIX_FMT_RGBA, v->width, v->height, v->pix_fmt,
                            SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!s.scaler) return fail("cannot convert the pictures");

  // Opening for writing truncates an existing file, so it waits until the encoders and the scaler
  // are known to work.
  r = avio_open(&s.format->pb, path.c_str(), AVIO_FLAG_WRITE);
  if (r < 0) return fail("cannot write " + path + ": " + AvError(r));
  s.fileOpen = true;
  // A fragmented MP4 stays playable up to its last fragment when the disk fills before the
  // end; Matroska is that way by itself.
  AVDictionary* mopts = nullptr;
  if (!mkv) av_dict_set(&mopts, "movflags", "frag_keyframe+delay_moov+default_base_moof", 0);
  r = avformat_write_header(s.format, &mopts);
  av_dict_free(&mopts);
  if (r < 0) return fail("cannot write " + path + ": " + AvError(r));
  s.headerWritten = true;
  return w;
}

std::string VideoWriter::CodecNames() const {
  if (!s_) return {};
  std::string out = s_->videoCodec->codec->name;
  if (s_->audioCodec) out += std::string(" + ") + s_->audioCodec->codec->name;
  return out;
}

// A picture's number is its time on the fixed frame rate, so pictures_ goes up only after the
// picture was encoded and written without error.
bool VideoWriter::AddPicture(const uint8_t* rgba) {
  if (!s_ || !error_.empty() || finished_) return false;
  State& s = *s_;
  // The encoder may still refer to the previous picture's buffer; in that case this switches to a
  // new one instead of letting sws_scale paint over it.
  int r = av_frame_make_writable(s.picture);
  if (r < 0) {
    error_ = "out of memory";
    return false;
  }
  const uint8_t* src[1] = {rgba};
  // Rows are packed without padding: 1280 pixels are 5120 bytes.
  int stride[1] = {s.settings.width * 4};
  sws_scale(s.scaler, src, stride, 0, s.settings.height, s.picture->data, s.picture->linesize);
  s.picture->pts = pictures_;
  r = s.Encode(s.videoCodec, s.videoStream, s.picture);
  if (r >= 0 && s.format->pb) {
    avio_flush(s.format->pb);  // so a full disk is noticed at this frame, not at the end
    if (s.format->pb->error < 0) r = s.format->pb->error;
  }
  if (r < 0) {
    error_ = "writing the video failed: " + AvError(r);
    return false;
  }
  ++pictures_;
  return true;
}

// Samples that do not fill an encoder frame stay in the fifo, so success does not mean that all of
// them are in the file yet.
bool VideoWriter::AddSound(const float* samples, int frames) {
  // Without a sound stream the samples are dropped and the answer is true; with one, an earlier
  // error or a finished file gives false.
  if (!s_ || !s_->audioCodec || !error_.empty() || finished_) return s_ && !s_->audioCodec;
  if (frames <= 0) return true;
  State& s = *s_;
  // An upper bound that also counts what the resampler holds from earlier calls, so the converted
  // sound fits.
  int outMax = swr_get_out_samples(s.resampler, frames);
  std::vector<uint8_t*> planes(static_cast<size_t>(s.audioCodec->ch_layout.nb_channels), nullptr);
  uint8_t** out = nullptr;
  int r = av_samples_alloc_array_and_samples(&out, nullptr, s.audioCodec->ch_layout.nb_channels, outMax,
                                             s.audioCodec->sample_fmt, 0);
  if (r < 0) {
    error_ = "out of memory";
    return false;
  }
  const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(samples)};
  int got = swr_convert(s.resampler, out, outMax, in, frames);
  if (got > 0) av_audio_fifo_write(s.fifo, reinterpret_cast<void**>(out), got);
  // One allocation holds the samples of all planes and out[0] is its start; the array of plane
  // pointers is freed separately.
  av_freep(&out[0]);
  av_freep(&out);
  s.soundFramesIn += frames;
  r = got < 0 ? got : s.DrainSound(false);
  if (r < 0) {
    error_ = "writing the sound failed: " + AvError(r);
    return false;
  }
  return true;
}

// Counts at the source rate, including sound still waiting in the resampler or fifo: 24000 frames
// at 48000 Hz are 0.5 seconds.
double VideoWriter::SoundSeconds() const {
  if (!s_ || s_->settings.sampleRate <= 0) return 0;
  return static_cast<double>(s_->soundFramesIn) / s_->settings.sampleRate;
}

// A second call only repeats the result. After an earlier error the flush is skipped, but the
// trailer and the closing are still attempted.
bool VideoWriter::Finish() {
  if (!s_ || finished_) return error_.empty();
  finished_ = true;
  State& s = *s_;
  bool ok = error_.empty();
  if (ok) {
    int r = 0;
    if (s.audioCodec) {
      // What the resampler still holds, then the last short frame.
      int left = swr_get_out_samples(s.resampler, 0);
      if (left > 0) {
        uint8_t** out = nullptr;
        if (av_samples_alloc_array_and_samples(&out, nullptr, s.audioCodec->ch_layout.nb_channels, left,
                                               s.audioCodec->sample_fmt, 0) >= 0) {
          // Null input makes the resampler give out its delayed tail.
          int got = swr_convert(s.resampler, out, left, nullptr, 0);
          if (got > 0) av_audio_fifo_write(s.fifo, reinterpret_cast<void**>(out), got);
          av_freep(&out[0]);
          av_freep(&out);
        }
      }
      r = s.DrainSound(true);
      // The null frame ends the stream for the encoder, which accepts no sound after it, so the
      // fifo has to be emptied first.
      if (r >= 0) r = s.Encode(s.audioCodec, s.audioStream, nullptr);
    }
    if (r >= 0) r = s.Encode(s.videoCodec, s.videoStream, nullptr);
    if (r < 0) {
      error_ = "writing the video failed: " + AvError(r);
      ok = false;
    }
  }
  // The trailer makes what was written playable, even after a failure.
  int t = av_write_trailer(s.format);
  // The trailer may still sit in the I/O buffer, so a write error shows in pb->error only after
  // the flush.
  if (t >= 0 && s.format->pb) {
    avio_flush(s.format->pb);
    if (s.format->pb->error < 0) t = s.format->pb->error;
  }
  if (t < 0 && ok) {
    error_ = "writing the end of the file failed: " + AvError(t);
    ok = false;
  }
  if (s.fileOpen) {
    avio_closep(&s.format->pb);
    s.fileOpen = false;
  }
  return ok;
}

}  // namespace video
