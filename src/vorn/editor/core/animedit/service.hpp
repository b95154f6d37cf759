// Editing an animation clip against a scene open in the editor. A Service belongs to one
// scene document: it holds one clip file and the node that plays it, binds the clip's
// tracks to properties of that node and the nodes below it, and shows the clip's pose at
// the playhead on the edited scene. Component fields are written and put back when the
// pose comes off; 2D transforms only ever go into the scene's presentation overrides,
// which drawing uses and saving ignores. While on, the service guards the document's
// history so that no posed value reaches a history step or a saved file. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <algorithm>
#include <optional>
#include <utility>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/anim/clip.hpp"
#include "vorn/anim/sample.hpp"
#include "vorn/core/curve/curve.hpp"
#include "vorn/core/mathx/mat.hpp"
#include "vorn/format/vntext/model.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/editor/core/history/history.hpp"
#include "vorn/scene/node_handle.hpp"
#include "vorn/scene/propref/propref.hpp"
#include "vorn/scene/transform.hpp"
#include "vorn/schema/fwd.hpp"
#include "vorn/schema/value.hpp"

namespace vorn::scene {
class Scene;
}
namespace vorn::scene::mutate {
class AnimDocument;
struct Op;
}  // namespace vorn::scene::mutate
namespace vorn::editor::core::history::commands {
class SetTransform;
class Mutation;
}  // namespace vorn::editor::core::history::commands
namespace vorn::editor::core::document {
class SceneDocument;
}

namespace vorn::editor::core::animedit {

namespace errs = vorn::core::errs;
namespace schema = vorn::schema;
using vorn::core::ids::NodeID;
using vorn::scene::NodeHandle;

enum Mode : uint8_t { ModeOff = 0, ModePreview = 1, ModeRecord = 2 };

// Animation source files by project-relative path.
class Files {
 public:
  virtual ~Files() = default;
  virtual errs::Result<std::string> Read(std::string_view rel) = 0;
  // Also brings the asset pipeline and an open text document of the file up to date.
  virtual errs::Status Write(std::string_view rel, std::string_view data) = 0;
};

// A preview event the playhead crossed.
struct Mark {
  std::string Name;
  float T = 0;
};

// A key copied to the registry's board: where it goes by target path and property, the
// kind of track to make there, its offset from the earliest key copied with it, and its
// value and further attributes exactly as the clip file wrote them.
struct CopiedKey {
  std::string Target, Prop, Kind;
  float DT = 0;
  format::vntext::Value Value;
  std::vector<format::vntext::Field> Attrs;
};

// One key of the edited clip: its track's index and its time as the decoded clip holds it.
struct KeyRef {
  int Track = 0;
  float T = 0;
  friend bool operator==(const KeyRef&, const KeyRef&) = default;
  friend auto operator<=>(const KeyRef&, const KeyRef&) = default;
};

// "open a clip and turn on Preview first"
const errs::Error& errNoPreview();
// The shortest decimal that reads back as the same single-precision float, as the clip
// file writes key times.
std::string TimeText(float t);
// The name of a schema value kind in clip files ("vec2"); "unknown" beyond the last.
std::string_view KindName(uint8_t kind);

class FileEdit;

// The Animation panel's view of a clip: headers per target node with their track rows,
// and the clip's events in document order.
struct Row {
  std::string Label;
  int Depth = 0;
  int Track = -1;
  std::vector<float> Keys;
  std::vector<vorn::core::ids::AssetID> Assets;
  bool Step = false;
};
struct EventRow {
  int Index = 0;
  float T = 0;
  std::string Name;
  uint8_t Mode = 0;
};
struct View {
  std::vector<Row> Rows;
  std::vector<EventRow> Events;
};
View BuildView(const anim::Clip* clip, const scene::mutate::AnimDocument* doc);

// The texts of new clip and controller files.
std::string NewClipText();
errs::Result<std::string> NewControllerText();
// Step keys of the animated node's sprite, one a twelfth of a second apart from 0.
std::vector<scene::mutate::Op> FlipbookOps(const std::vector<vorn::core::ids::AssetID>& sprites);

class Service final : public history::Guard {
 public:
  Service(document::SceneDocument* doc, Files* files, std::vector<CopiedKey>* board,
          std::function<void(std::string)> notify = {});
  ~Service() override;
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  bool AutoKey = true;

  animedit::Mode Mode() const { return mode_; }
  float Time() const { return time_; }
  const anim::Clip* Clip() const { return clip_.get(); }
  const std::string& ClipPath() const { return rel_; }
  NodeID Target() const { return target_; }
  bool Playing() const { return playing_; }
  const std::vector<std::string>& Skipped() const { return skipped_; }
  const scene::mutate::AnimDocument* Source() const { return adoc_.get(); }
  document::SceneDocument* Document() const { return doc_; }
  float Speed() const { return speed_; }
  bool Applied() const { return applied_; }

  errs::Status SetClip(std::string_view rel);
  void SetTarget(NodeID id);
  void SetMode(animedit::Mode m);
  void Close() { SetMode(ModeOff); }
  void SetTime(float t);
  void Play();
  void Pause() { playing_ = false; }
  void SetSpeed(float s) { speed_ = s; }
  void Tick(float dt);
  std::vector<Mark>& TakeMarks(std::vector<Mark>& buf);
  bool Driven(NodeID node, schema::TypeID type, schema::FieldID field);

  // The history guard: the pose comes off before every step and goes back on after it.
  void After() override { apply(); }
  void Before() override { restore(); }

  // Keys one property of the animated node or a node below it at the playhead, as one
  // "Key" step of the document's history.
  errs::Status Key(NodeID node, std::string_view prop, uint8_t kind, const schema::Value& v);
  // The key time of the playhead: snapped to the clip's frames, as the shortest text.
  std::string KeyTime() const;

  // Key editing: each call that changes the clip is one history step of the document
  // through a file edit of the clip; nothing is made when nothing is left to do.
  errs::Status EditClip(std::string label, std::vector<scene::mutate::Op> ops);
  // The keys where the moved ones landed, in the order they moved; the refs themselves
  // when the step failed or did nothing.
  std::pair<std::vector<KeyRef>, errs::Status> MoveKeys(const std::vector<KeyRef>& refs, float dt);
  errs::Status RemoveKeys(const std::vector<KeyRef>& refs);
  errs::Status SetInterp(const std::vector<KeyRef>& refs, std::string_view interp);
  // The key's value exactly as the clip file writes it.
  std::optional<format::vntext::Value> KeyValue(int track, float t) const;
  // Fills the registry's board; the number of keys copied.
  int CopyKeys(const std::vector<KeyRef>& refs);
  // The board's keys with the earliest at the playhead.
  errs::Status PasteKeys();
  // Keys the node's bound properties whose authored value differs from the clip at the
  // playhead; the number of keys written.
  std::pair<int, errs::Status> KeyChanged(NodeID node);
  // Keys the refs' tracks with the authored values, at the refs' own times.
  errs::Status SetFromScene(const std::vector<KeyRef>& refs);

  // The sprites as frames of the edited clip, twelve a second from its start.
  errs::Status FlipbookInto(const std::vector<vorn::core::ids::AssetID>& sprites);
  // The sprites as step keys of the track from t on, twelve a second.
  errs::Status KeySprites(int track, const std::vector<vorn::core::ids::AssetID>& sprites, float t);

  // Motion paths: the track that moves the node's own 2D position as a whole, the path
  // it follows over the clip and its key points in world space, and the flashes of
  // crossed preview events on it. The lists are emptied and refilled, keeping storage.
  std::pair<int, bool> PathTrack(NodeID node);
  void Path(NodeID node, int track, std::vector<vorn::core::mathx::Vec2>& points,
            std::vector<vorn::core::mathx::Vec2>& keys);
  void Flashes(NodeID node, int track, std::vector<vorn::core::mathx::Vec2>& points, std::vector<float>& fades);
  // Dragging a key handle to a world position.
  errs::Status MovePathKey(NodeID node, int track, int key, float x, float y);
  // While held, the 2D transforms show their authored values (a record-mode drag).
  void HoldPose(bool hold);
  animedit::View View() const { return BuildView(clip_.get(), adoc_.get()); }

  // Curves: one lane of a numeric track as a key-framed curve, and the clip operations
  // that turn the curve as given into the curve as edited (built only, not run).
  int Lanes(int track) const;
  vorn::core::curve::Curve LaneCurve(int track, int lane) const;
  std::vector<scene::mutate::Op> CurveOps(int track, int lane, const vorn::core::curve::Curve& base,
                                          const vorn::core::curve::Curve& edited) const;

  // New bytes of an animation file, from a file edit or another writer.
  void Loaded(std::string_view rel, std::string_view data);
  // The same with the document of those bytes already at hand (the file edit's own).
  void Adopt(std::string_view rel, std::string_view data, std::unique_ptr<scene::mutate::AnimDocument> doc);

  // Fading highlights of crossed preview events: clip time and seconds left.
  struct Flash {
    float T = 0;
    float Life = 0;
  };
  const std::vector<Flash>& Flashes() const { return flash_; }

  std::string_view Validate() const;

 private:
  struct binding {
    NodeHandle node;
    scene::propref::Ref ref;
    int track = 0;
    bool pose = false;
    anim::Value orig;
    int slot = -1;  // a pose binding's node in next_ and posed_
  };

  void apply();
  bool bind();
  void sample();
  void restore();
  anim::Value read(const binding& b);
  void write(const binding& b, const anim::Value& v);
  history::Filtered record(history::Command& cmd);
  std::optional<std::string> underID(NodeID id) const;
  errs::Result<std::vector<scene::mutate::Op>> keys(NodeHandle node, const std::string& nodePath, std::string_view prop,
                                                    uint8_t kind, const schema::Value& v);
  errs::Result<std::vector<scene::mutate::Op>> poseKeys(const history::commands::SetTransform& c);
  errs::Result<std::vector<scene::mutate::Op>> fieldKeys(const history::commands::Mutation& m);
  vorn::core::mathx::Mat3 parentWorld(NodeHandle node);
  const format::vntext::Node* keyNode(int track, float t) const;
  const format::vntext::Node* keyBlock(int track, float t, bool needKey) const;
  anim::Value original(const binding& b) const;
  scene::mutate::Op setOpKind(int track, std::string time, const anim::Value& v) const;
  std::unique_ptr<FileEdit> keyEdit(std::string name, std::vector<scene::mutate::Op> ops);
  scene::mutate::Op laneSet(int track, int lane, const vorn::core::curve::Key& k, bool tangentChanged,
                            bool interpChanged, const anim::Key& from) const;
  // Leaves the document alone from now on: it is gone.
  void forget() {
    doc_ = nullptr;
    mode_ = ModeOff;
    applied_ = false;
    std::fill(posedSet_.begin(), posedSet_.end(), 0);
  }

  document::SceneDocument* doc_;
  Files* files_;
  std::function<void(std::string)> notify_;
  scene::Scene* scene_ = nullptr;
  std::unique_ptr<scene::propref::Resolver> props_;
  animedit::Mode mode_ = ModeOff;
  std::string rel_;
  std::unique_ptr<scene::mutate::AnimDocument> adoc_;
  std::string text_;  // the bytes adoc_ was read from
  std::unique_ptr<anim::Clip> clip_;
  NodeID target_{};
  float time_ = 0;
  float speed_ = 1;
  bool playing_ = false;
  bool applied_ = false;
  std::vector<binding> binds_;
  std::vector<std::string> skipped_;
  // One slot per posed node, laid out when binding: the per-frame step finds a
  // binding's transform by its slot and reuses the storage.
  std::vector<std::pair<NodeHandle, scene::Transform2D>> posed_;
  std::vector<std::pair<NodeHandle, scene::Transform2D>> next_;
  std::vector<uint8_t> posedSet_, nextSet_;
  anim::Sampler samp_;
  std::vector<Mark> marks_;
  std::vector<anim::Crossing> cross_;
  std::vector<CopiedKey>* board_;
  std::vector<Flash> flash_;
  bool hold_ = false;

  friend class Registry;
};

}  // namespace vorn::editor::core::animedit
