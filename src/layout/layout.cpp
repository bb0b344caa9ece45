// layout/layout: lookups, the time envelope and the folding of layers.
#include "layout/layout.h"

#include <cmath>
#include <cstdint>

#include "layout/curve_layer.h"
#include "animation/sync_device.h"
#include "platform/os/debug.h"
#include "platform/os/message.h"

// Evaluates the parameter tree at the current time. GetValue finds the layers of a name through
// CountChildren and GetChild, asks EvaluateEnvelope whether each is inside its window and how
// strong it is, takes its numbers from GetComponent or EvaluateCurveLayer, and folds them into one
// accumulator. GetFloat, GetVector and GetInt only reshape that result. Time comes from the root
// Layout's owner or, failing that, from this shared pointer, so it must be set before an ownerless
// tree is evaluated.
LayoutOwner* currentEffect = nullptr;

// ---------------------------------------------------------------------------
// Fades
// ---------------------------------------------------------------------------

float SignedPow(float x, float p) {
  // std::pow gives NaN for a negative base with a fractional exponent, so the sign comes off first
  // and goes back on after: -4 with p 0.5 gives -2.
  if (x < 0.0f) return static_cast<float>(-std::pow(-static_cast<double>(x), static_cast<double>(p)));
  return static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(p)));
}

// Flat at both ends; 0.25 becomes 0.15625. The result stays within 0..1 only for such input, which
// both fades ensure beforehand.
static float Smooth(float x) { return 3.0f * x * x - 2.0f * x * x * x; }

float FadeIn(float t, float length, float from, bool cubic, float p) {
  float x;
  // Tested before the length, so a fade without length is a step: 0 before `from`, 1 from there
  // on.
  if (from > t)
    x = 0.0f;
  else if (length <= 0.0f)
    x = 1.0f;
  else
    x = std::fmin((t - from) / length, 1.0f);
  if (cubic) x = Smooth(x);
  return SignedPow(x, p);
}

float FadeOut(float t, float length, float to, bool cubic, float p) {
  float x;
  // With `to` 10 and a length of 2, x is 1 before t = 8, 0.5 at 9 and 0 from 10 on.
  if (t < to - length)
    x = 1.0f;
  else if (length <= 0.0f)
    x = 0.0f;
  else
    x = 1.0f - std::fmin((t - (to - length)) / length, 1.0f);
  if (cubic) x = Smooth(x);
  return SignedPow(x, p);
}

// ---------------------------------------------------------------------------
// Lookups
// ---------------------------------------------------------------------------

// The ref target is consulted one level deep only: a chain of refs (or one
// that names its own element) must not recurse without end.
static const LayoutElement* RefTarget(const LayoutElement& e) {
  // Without this test an empty ref would match the first element that has no id.
  if (e.ref.empty()) return nullptr;
  return e.FindById(e.ref);
}

static int CountNamed(const LayoutElement& e, const std::string& name) {
  int n = 0;
  for (const LayoutElement& c : e.children)
    if (c.name == name) ++n;
  return n;
}

static const LayoutElement* NthNamed(const LayoutElement& e, const std::string& name, int index) {
  if (index < 0) return nullptr;
  for (const LayoutElement& c : e.children)
    if (c.name == name && index-- == 0) return &c;
  return nullptr;
}

int LayoutElement::CountChildren(const std::string& childName) const {
  int n = CountNamed(*this, childName);
  if (n == 0) {
    // Counts are never added together: one child of its own is enough to hide all of the target's
    // children of that name.
    if (const LayoutElement* target = RefTarget(*this)) n = CountNamed(*target, childName);
  }
  return n;
}

const LayoutElement* LayoutElement::FindChild(const std::string& childName, int index) const {
  if (const LayoutElement* c = NthNamed(*this, childName, index)) return c;
  if (const LayoutElement* target = RefTarget(*this)) return NthNamed(*target, childName, index);
  return nullptr;
}

const LayoutElement& LayoutElement::GetChild(const std::string& childName, int index) const {
  if (const LayoutElement* c = FindChild(childName, index)) return *c;
  const std::string path = root ? root->path : std::string();
  // Nothing is returned after this call, so callers rely on it not coming back.
  os::Fatal("Error in effect xml",
            os::Format("Error:\nMissing \"%s\" from effect xml \"%s\"", childName.c_str(), path.c_str()), -1);
}

static const LayoutElement* FindBelow(const LayoutElement& e, const std::string& id) {
  // Depth first in document order, so with duplicate ids the earliest element in the file wins.
  for (const LayoutElement& c : e.children) {
    if (c.id == id) return &c;
    if (const LayoutElement* found = FindBelow(c, id)) return found;
  }
  return nullptr;
}

const LayoutElement* LayoutElement::FindById(const std::string& wanted) const {
  const LayoutElement* from = root ? static_cast<const LayoutElement*>(root) : this;
  return FindBelow(*from, wanted);
}

const std::string& LayoutElement::GetString(const std::string& childName) const {
  return GetChild(childName, 0).text;
}

// ---------------------------------------------------------------------------
// Evaluation
// ---------------------------------------------------------------------------

const LayoutOwner* LayoutElement::Owner() const {
  if (root && root->owner) return root->owner;
  return currentEffect;
}

float LayoutElement::GetComponent(int index) const {
  // A null track falls through to the stored number.
  if (index >= 0 && index < static_cast<int>(tracks.size()) && tracks[index])
    return GetTrackValue(*tracks[index], syncRow());
  if (index < 0 || index > 3) return 0.0f;
  return values[index];
}

LayoutEnvelope LayoutElement::EvaluateEnvelope(float timeScale) const {
  const LayoutOwner* o = Owner();
  // With no effect at all there is no time: evaluate at 0 over an empty span.
  const float ownerLocal = o ? o->LayoutLocalTime() : 0.0f;
  const float ownerStart = o ? o->LayoutStartTime() : 0.0f;
  const float ownerEnd = o ? o->LayoutEndTime() : 0.0f;

  LayoutEnvelope env;
  float s = start, e = end, period = loopEnd;
  if (s < -500.0f) s = 0.0f;
  if (e < -500.0f) e = ownerEnd - ownerStart;
  // The default period is the end, not the window's length: start 1 and end 3 loop every 3 s, with
  // 2 s active and 1 s of pause.
  if (period < -500.0f) period = e;
  env.start = s;
  env.end = e;

  const float t = ownerLocal * timeScale - s;
  // Whole units of 10 microseconds. 64-bit so that long spans do not
  // overflow; a time that does not fit (or is not a number) is outside.
  const float tScaled = t * 100000.0f;
  const float lScaled = period * 100000.0f;
  constexpr float kLimit = 9.0e18f;
  // Negated so that NaN fails too. The limit lies just below 2^63, which keeps both conversions
  // defined.
  if (!(std::fabs(tScaled) < kLimit) || !(std::fabs(lScaled) < kLimit)) return env;
  const int64_t ti = static_cast<int64_t>(tScaled);
  const int64_t li = static_cast<int64_t>(lScaled);
  if (li == 0) return env;
  // At t = 5 s with a period of 2 s this is pass 2, local 1 s; a loop of 1 allows passes 0 and 1
  // only.
  const int64_t pass = ti / li;
  const float local = static_cast<float>(ti % li) / 100000.0f;
  env.local = local;

  // Division truncates toward zero, so a time shortly before the start also lands in pass 0; the
  // sign test keeps it out.
  if (ti < 0 || local < 0.0f || !(local < e - s) || (loop >= 0 && pass > loop)) return env;
  env.active = true;
  const bool inCubic = fadeInCurve == "cubic";
  const bool outCubic = fadeOutCurve == "cubic";
  // The fade-out ends at e - s because local time counts from the start.
  env.weight = FadeIn(local, fadeIn, 0.0f, inCubic, fadeInPow) *
               FadeOut(local, fadeOut, e - s, outCubic, fadeOutPow);
  return env;
}

LayoutValue LayoutElement::GetValue(const std::string& childName, float* weightOut) const {
  if (weightOut) *weightOut = 1.0f;
  if (childName.empty()) {
    // An element's own value ignores its window, fades and operator.
    LayoutValue own = values;
    for (size_t k = 0; k < tracks.size() && k < 4; ++k)
      if (tracks[k]) own[k] = GetTrackValue(*tracks[k], syncRow());
    return own;
  }

  LayoutValue acc{0.0f, 0.0f, 0.0f, 1.0f};
  const int count = CountChildren(childName);
  for (int i = 0; i < count; ++i) {
    const LayoutElement& layer = GetChild(childName, i);
    const LayoutEnvelope env = layer.EvaluateEnvelope(1.0f);
    if (!env.active) continue;
    const float w = env.weight;

    // Runs before the layer is applied, which makes a cross-fade with "+": 4 below a clearing
    // layer of 10 at weight 0.25 gives 4 x 0.75 + 2.5 = 5.5.
    const float g = layer.clear == "1" ? 1.0f - w : 1.0f;
    for (float& a : acc) a *= g;
    if (weightOut) *weightOut = g;

    LayoutValue v{};
    if (layer.componentCount != 0) {
      // The weight scales the operand, not the effect of the operator: a "*" layer faded to 0
      // multiplies by 0.
      for (int k = 0; k < 4; ++k) v[k] = layer.GetComponent(k) * w;
    } else if (!EvaluateCurveLayer(layer, w, env.local, env.start, env.end, v)) {
      continue;
    }

    const std::string& op = layer.op;
    if (op == "+") {
      for (int k = 0; k < 4; ++k) acc[k] += v[k];
    } else if (op == "*") {
      for (int k = 0; k < 4; ++k) acc[k] *= v[k];
    } else if (op == "-") {
      for (int k = 0; k < 4; ++k) acc[k] -= v[k];
    } else if (op == "pow") {
      for (int k = 0; k < 4; ++k) acc[k] = SignedPow(acc[k], v[k]);
    } else if (op.empty()) {
      // Replaces all that was folded so far, even while this layer is still fading in.
      acc = v;
    }
  }
  return acc;
}

float LayoutElement::GetFloat(const std::string& childName) const { return GetValue(childName)[0]; }

LayoutVector LayoutElement::GetVector(const std::string& childName, float* weightOut) const {
  const LayoutValue v = GetValue(childName, weightOut);
  return {v[0], v[1], v[2]};
}

int LayoutElement::GetInt(const std::string& childName) const {
  const float x = GetValue(childName)[0];
  const float r = x >= 0.0f ? x + 0.5f : x - 0.5f;
  // Out-of-range values (and NaN) would be undefined in the conversion.
  if (std::isnan(r)) return 0;
  // Both bounds are powers of two and exact as floats; INT32_MAX itself is not.
  if (!(r > -2147483648.0f)) return INT32_MIN;
  if (!(r < 2147483648.0f)) return INT32_MAX;
  return static_cast<int>(r);
}

// ---------------------------------------------------------------------------
// Layout
// ---------------------------------------------------------------------------

Layout::Layout() { root = this; }

// The Layout is its own root, so lookups and Owner work on it as on its elements.
Layout::Layout(LayoutOwner* layoutOwner) : owner(layoutOwner) { root = this; }
