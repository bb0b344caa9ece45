// layout/layout: the tree of an effect or material XML file and its timed,
// layered parameters.
//
// A parameter is not a record of its own: it is every child element of a given
// name, each one a layer with a time window, a fade envelope and an operator.
// GetValue folds those layers, in document order, into four floats at the
// owner's current time. Nothing is cached; every call re-evaluates.
#pragma once

#include <array>
#include <string>
#include <vector>

struct SyncTrack;
class Layout;

// start, end and loopEnd hold this when the attribute was not given; every
// test for it is a comparison below -500.
constexpr float UNSET_TIME = -1000.0f;

// Four floats as GetValue folds them (also colours and positions).
using LayoutValue = std::array<float, 4>;
// The first three components (GetVector).
using LayoutVector = std::array<float, 3>;

// What a Layout needs from the effect whose time it follows. The effect base
// class implements it; a Layout without an owner uses `currentEffect`.
class LayoutOwner {
 public:
  virtual ~LayoutOwner() = default;
  // The owner's local time in seconds (now - startTime, never below 0).
  virtual float LayoutLocalTime() const = 0;
  // The owner's timeline start in seconds.
  virtual float LayoutStartTime() const = 0;
  // The owner's timeline end in seconds.
  virtual float LayoutEndTime() const = 0;
  // Reading an owned Layout hands the owner its on/off track (layoutName + ".ON").
  virtual void BindOnTrack(SyncTrack& track) = 0;
};

// The effect the timeline is updating or drawing right now: the time base of
// every Layout that has no owner. The timeline sets it before each effect.
// When neither exists, elements evaluate at time 0 over an empty span.
extern LayoutOwner* currentEffect;

// Result of EvaluateEnvelope.
struct LayoutEnvelope {
  bool active = false;  // inside its window and allowed pass
  float weight = 0.0f;  // fade-in x fade-out, 0 when inactive
  float local = 0.0f;   // time since start, wrapped by the loop period
  float start = 0.0f;   // effective start (0 when not given)
  float end = 0.0f;     // effective end (owner's duration when not given)
};

// One XML element. Fields in the order the layout files define them.
class LayoutElement {
 public:
  std::vector<LayoutElement> children;  // child elements in document order
  std::string name;                     // tag name
  std::string type;                     // attribute type
  std::string lang;                     // attribute lang (kept, not evaluated)
  Layout* root = nullptr;               // the Layout this element belongs to
  std::string id;                       // attribute id, target of other elements' ref
  std::string ref;                      // id whose children stand in for missing ones
  float start = UNSET_TIME;             // seconds
  float end = UNSET_TIME;               // seconds
  float loopEnd = UNSET_TIME;           // loop period in seconds
  float fadeIn = 0.0f;                  // seconds
  float fadeOut = 0.0f;                 // seconds
  float fadeInPow = 1.0f;
  float fadeOutPow = 1.0f;
  int loop = 0;                         // extra passes; negative = endless
  int hide = 0;                         // effects skip elements with hide 1
  std::string fadeInCurve = "cubic";
  std::string fadeOutCurve = "cubic";
  std::string clear;                    // "1": fade out what lies below
  std::string op = "+";                 // "+", "*", "-", "pow", "" or anything (no-op)
  std::string text;                     // text when it is not a list of numbers
  std::vector<std::string> trackNames;  // "$" value: track names without the prefix
  std::vector<SyncTrack*> tracks;       // bound tracks, one per component
  LayoutValue values{};                 // numeric components, missing ones 0
  int componentCount = 0;               // numbers read, or track names of a "$" value

  // Direct children named `name`; falls back to the ref target's when none.
  int CountChildren(const std::string& name) const;
  // The index-th child named `name` (ref fallback); a fatal box when missing.
  const LayoutElement& GetChild(const std::string& name, int index = 0) const;
  // First element below the Layout root (root excluded) with this id, or nullptr.
  const LayoutElement* FindById(const std::string& id) const;
  // Folds the layers named `name` at the owner's time; empty name = own value.
  LayoutValue GetValue(const std::string& name, float* weightOut = nullptr) const;
  // Component 0 of GetValue.
  float GetFloat(const std::string& name) const;
  // Components 0..2 of GetValue.
  LayoutVector GetVector(const std::string& name, float* weightOut = nullptr) const;
  // Component 0 of GetValue rounded half away from zero.
  int GetInt(const std::string& name) const;
  // Text of the first child named `name`; a fatal box when missing.
  const std::string& GetString(const std::string& name) const;
  // Component i: its bound track at the current sync row, else values[i].
  float GetComponent(int index) const;
  // Window, loop and fade weight of this element at owner time x timeScale.
  LayoutEnvelope EvaluateEnvelope(float timeScale) const;
  // The effect whose time this element follows (owner of the root, else
  // currentEffect); may be nullptr.
  const LayoutOwner* Owner() const;

 private:
  // GetChild without the fatal box: nullptr when missing.
  const LayoutElement* FindChild(const std::string& name, int index) const;
};

// The tree of one file. It is an element itself (its attributes keep their
// defaults; its children are those of the XML root element). Elements point
// at their Layout, so a Layout is never copied or moved.
class Layout : public LayoutElement {
 public:
  Layout();
  explicit Layout(LayoutOwner* owner);
  Layout(const Layout&) = delete;
  Layout& operator=(const Layout&) = delete;

  // Reads directory + file into this fresh Layout. False (and an empty tree)
  // when the file cannot be loaded or parsed.
  bool ReadLayout(const std::string& directory, const std::string& file);
  // ReadLayout from bytes already in memory (the path names it in messages
  // and track names). Used by ReadLayout and the fuzz target.
  bool ReadLayoutFromText(const std::string& directory, const std::string& file,
                          const char* bytes, size_t size);

  std::string directory;     // directory prefix the file was read with
  std::string rootType;      // attribute type of the XML root element
  LayoutOwner* owner = nullptr;  // time base of every element; may be absent
  std::string layoutName;    // prefix of this Layout's sync-track names
  std::string path;          // directory + file, for messages
  std::string readError;     // why the last read failed ("" after a good one)
};

// The sync-track prefix of a path: what follows the first '/', without the
// first ".xml" and then the first "$" (fx/camera.xml -> camera).
std::string LayoutNameOf(const std::string& path);

// Splits a "$" value at commas (empty pieces vanish); each piece is trimmed and
// loses its first "$". Text beyond 255 characters is ignored. Returns the count.
int ParseTrackList(const std::string& text, std::vector<std::string>& names);

// x^p with the sign of x kept (-(-x)^p for x < 0), in double precision.
float SignedPow(float x, float p);
// Fade-in factor at t of a fade of `length` starting at `from`.
float FadeIn(float t, float length, float from, bool cubic, float p);
// Fade-out factor at t of a fade of `length` ending at `to`.
float FadeOut(float t, float length, float to, bool cubic, float p);
