// The pixel-art editor's records: the plug-in's shared state, one view per open
// document id (zoom, tools, colours, timeline, scroll positions) and the document panel
// of one open asset document. The view belongs to the document id, not to the panel, so
// a panel built again for the same document finds it. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vorn/art/art.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/mathx/vec.hpp"
#include "vorn/editor/core/selection/selection.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/modules/render2d/editor/image.hpp"
#include "vorn/modules/render2d/editor/parts.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::core::artedit {
class Document;
}
namespace vorn::editor::ext {
class Registry;
}

namespace vorn::modules::render2d::editor {

using ArtModel = vorn::editor::core::artedit::Document;

// Tool numbers.
inline constexpr int ToolPencil = 0, ToolEraser = 1, ToolFill = 2, ToolLine = 3, ToolRectangle = 4, ToolEllipse = 5,
                     ToolGradient = 6, ToolSelection = 7, ToolWand = 8, ToolEyedropper = 9,
                     ToolEllipseSelection = 10, ToolLasso = 11, ToolCurve = 12, ToolPolygon = 13, ToolCount = 14;
// Keys the panel reads (scancodes of the platform layer).
inline constexpr int kArtKeyA = 4, kArtKeyC = 6, kArtKeyD = 7, kArtKeyS = 22, kArtKeyV = 25, kArtKeyX = 27,
                     kArtKeyZ = 29, kArtKeyReturn = 40, kArtKeyEscape = 41, kArtKeyBackspace = 42,
                     kArtKeySpace = 44, kArtKeyDelete = 76;
// Lasso drags keep at most this many points.
inline constexpr size_t kLassoPointLimit = 2048;

// One border segment of a selection between two pixel corners.
struct artSelectionEdge {
  art::Point a, b;
  friend bool operator==(const artSelectionEdge&, const artSelectionEdge&) = default;
};
inline constexpr size_t kOutlineEdgeLimit = 8192;
// The exact border of the selected pixels, or past the edge limit the bounding rectangle
// as four edges with the simplified flag; nothing for none.
std::pair<std::vector<artSelectionEdge>, bool> artSelectionOutline(const art::Selection* s);

// Which thumbnail: a layer in a frame on a channel.
struct artThumbnailKey {
  art::ID layer, frame;
  std::string channel;
  friend auto operator<=>(const artThumbnailKey&, const artThumbnailKey&) = default;
};
// One cached thumbnail and what it was rendered from (the document held weakly and
// compared by identity that outlives it).
struct artThumbnail {
  imageDisplay display;
  pixelsRef pixels;
  std::weak_ptr<art::Document> owner;
  uint64_t revision = 0, device = 0, used = 0;
};
inline constexpr size_t kArtThumbnailLimit = 256;

// Everything that decides the look of the tool's example stroke.
struct artToolSampleKey {
  const art::Session* session = nullptr;
  uint64_t brushRevision = 0;
  art::Brush brush;
  int tool = 0;
  bool filled = false;
  std::string channel, mode;
  std::array<uint8_t, 32> palette{};
  friend bool operator==(const artToolSampleKey& a, const artToolSampleKey& b);
};
// The cached example of the current tool and brush, or why it could not be made.
struct artToolSample {
  artToolSampleKey key;
  bool valid = false;
  uint64_t device = 0;
  pixelsRef pixels;
  imageDisplay display;
  errs::Error err;
};
// The example operation of a tool: its kind and points on the 128 × 64 sample canvas;
// false for tools that paint no stroke.
struct artSampleOperationResult {
  std::string_view kind;
  std::span<const art::Point> points;
  bool ok = false;
};
artSampleOperationResult artSampleOperation(int tool);
inline constexpr int64_t kArtSampleWidth = 128, kArtSampleHeight = 64;
// Paints the tool's example with the resolved brush into a throwaway document of the
// session's mode and renders it; neither image nor error for a tool without an example.
errs::Result<std::optional<art::Image>> artRenderToolSample(const art::Session& s, int tool, bool filled,
                                                            art::Brush brush);

struct artView {
  imageViewport viewport;
  imageDisplay display;
  pixelsRef pixels;
  uint64_t revision = 0;
  uint64_t device = 0;
  art::ID shownFrame, shownIsolation;
  std::string shownChannel;
  bool shownOnion = false;
  // The count of the session's previews when pixels was made (see Session.PreviewDamage).
  uint64_t previewSerial = 0;
  bool refresh = true;
  int tool = ToolPencil;
  int pane = 0;
  int surface = 0;
  int brushSource = 0;
  double size = 1;
  double dither = 0;
  double eraserStrength = 100;
  int eraserMode = 0;
  vorn::core::mathx::Color color{1, 1, 1, 1};
  vorn::core::mathx::Color background{0, 0, 0, 0};
  std::vector<art::Color> recentColors;
  float pickerHue = 0, pickerSaturation = 0;
  art::Color pickerLast{};
  bool pickerReady = false;
  float toolScroll = 0, toolContent = 0;
  vorn::ui::widgets::ScrollState toolBar{};
  bool pickOnce = false;
  int pickReturnTool = 0;
  int palette = 0;
  int palettePage = 0;
  int layerPage = 0;
  int backgroundPalette = 0;
  bool perfect = true;
  bool round = false;
  bool filled = false;
  bool mirrorX = false, mirrorY = false;
  bool grid = true;
  bool onion = false;
  bool playing = false;
  double playStart = 0;
  art::ID tag;
  int tagPage = 0;
  std::string tagName;
  int framePage = 0;
  float timelineScroll = 0;
  vorn::ui::widgets::ScrollState timelineBar{};
  art::ID timelineLayer;
  int timelineColumns = 0;
  int timelinePage = 0;
  std::vector<art::CellSlot> timelineCells;
  art::CellSlot timelineAnchor;
  std::string duration;
  art::ID durationFrame;
  int64_t durationMS = 0;
  bool selecting = false;
  bool panDragging = false;
  art::Point selectionStart;
  std::string canvasStatus;
  int selectionTool = 0;
  uint64_t selectionRevision = 0;
  art::ID selectionLayer, selectionFrame;
  std::string selectionChannel;
  std::vector<art::Point> selectionPoints;
  std::vector<art::Point> construction;
  int constructionTool = 0;
  int canvasBackground = 0;
  bool tiled = false;
  art::SelectionRef outlineSelection;
  std::vector<artSelectionEdge> outline;
  bool outlineSimplified = false;
  // The summary docInfo hands out and the document and revision it was read at.
  art::Info info;
  std::weak_ptr<art::Document> infoDoc;
  uint64_t infoRevision = 0;
  std::map<artThumbnailKey, std::unique_ptr<artThumbnail>> thumbnails;
  uint64_t thumbnailClock = 0;
  artToolSample toolSample;
  // The rectangle the canvas was last drawn in (screen units).
  std::array<float, 4> canvasRect{};
  // The rectangle the timeline was last drawn in.
  std::array<float, 4> timelineRect{};
  // The canvas caption's storage, reused by warm frames.
  std::string caption;

  // Releases the view's textures.
  void close(EditorCtx& ed);
};

struct artPluginState;

// One entry of a popup action menu.
struct artMenuItem {
  std::string_view id;
  std::string label;
  std::string tip;
  bool enabled = true;
  bool checked = false;
  std::function<void()> run;
};

class artPanel final : public vorn::editor::core::workspace::Panel, public std::enable_shared_from_this<artPanel> {
 public:
  EditorCtx* ctx = nullptr;
  vorn::editor::ext::Registry* reg = nullptr;
  AssetDocument* doc = nullptr;
  std::shared_ptr<ArtModel> model;
  std::shared_ptr<artView> view;
  errs::Error err;
  std::weak_ptr<artPluginState> plugin;

  void Draw(vorn::editor::core::services::Frame& f, vorn::editor::core::workspace::Rect r) override;
  std::string ID() const override;
  std::string Title() const override;
  std::string Icon() const override { return "file.art"; }
  std::string Scope() const override { return "render2d.art"; }
  bool Dirty() const override;
  AssetDocument* EditedDocument() override { return doc; }
  bool ClosesItself() const override { return true; }
  void RequestClose() override;

  // The panel's one error path: stores the error (none clears it) and shows it.
  void report(const errs::Error& e);
  void report(const errs::Status& st) { report(st ? errs::Error{} : st.error()); }
  // One art operation, reported, then refresh.
  void execute(const art::Operation& op);
  void close(bool discard);
  bool editable() const;
  // The drawing's summary, read again only when the document or its revision changed; the
  // reference holds until the next call.
  const art::Info& docInfo();

  // ---- tools ----
  art::Brush currentBrush();
  void deselect();
  void toggleOneShotPicker();
  void toolKeyboard(vorn::ui::core::Context& c, bool editable);
  // The tool palette with the brush controls; with colours, the colour picker, the
  // palette and the recent colours follow (the side column while no dock shows them).
  void tools(vorn::ui::core::Context& c, float x, float y, float w, float h, bool colors = false);
  void brushSettings(vorn::ui::core::Context& c, float width);
  void brushPresentation(vorn::ui::core::Context& c);
  void eraserControls(vorn::ui::core::Context& c);
  void brushSizeField(vorn::ui::core::Context& c, std::string_view id, float x, float y, float w, float h);
  void foregroundColorField(vorn::ui::core::Context& c, float x, float y, float w, float h);
  // The example stroke of the current tool and brush at the cursor.
  void toolStrokePreview(vorn::ui::core::Context& c);
  // ---- property bar parts ----
  void surfacePart(vorn::ui::core::Context& c);
  void layerList(vorn::ui::core::Context& c, bool writable);
  // The "Palette…" menu and its actions.
  void paletteMenu(vorn::ui::core::Context& c, bool writable);
  void addForegroundSwatch();
  void moveSwatch(int step);
  void askPaletteRemap();
  void askPaletteExtract();
  void askPaletteImport();
  void askRampShade();
  // The layer properties dialog (name, opacity, blend, parent group) of a layer record.
  void askLayerProperties(const art::Layer& layer);
  // The "Layer…" and "Pixels…" menus, a row each at the cursor.
  void authoringMenus(vorn::ui::core::Context& c, bool writable);
  // An icon button drawn dimmed with a "Read-only" tip and never clicking while disabled.
  bool iconAction(vorn::ui::core::Context& c, std::string_view id, std::string_view icon, std::string_view tip,
                  bool enabled, vorn::ui::core::Rect r);
  // ---- value dialogs ----
  // Posts a question with text fields; its answer runs submit only while the drawing, its
  // revision, the cel, the selection value and the editor's services are those asked about.
  void askArtValues(std::string title, std::vector<std::string> labels, std::vector<std::string> values,
                    std::function<errs::Status(const std::vector<std::string>&)> submit);
  // The move (scale off) or scale dialog of the selected pixels.
  void askTransform(bool scale);
  // ---- colours ----
  void setForegroundColor(bool remember, vorn::core::mathx::Color c);
  void colorPicker(vorn::ui::core::Context& c);
  void alphaPicker(vorn::ui::core::Context& c);
  void recentColorGrid(vorn::ui::core::Context& c);
  void paletteGrid(vorn::ui::core::Context& c, const std::vector<art::Swatch>& palette);
  // ---- curves and polygons ----
  void constructionClick(vorn::ui::core::Context& c, art::Point p, const art::Brush& brush);
  void previewConstruction(art::Point q);
  void finishConstruction(vorn::ui::core::Context& c);
  // ---- timeline ----
  void timeline(vorn::ui::core::Context& c, bool editable, float x, float y, float w, float h);
  void stepArtFrame(int step);
  void timelineGrid(vorn::ui::core::Context& c, bool editable, bool wheel, float x, float y, float w, float h);
  std::vector<art::CellSlot> timelineSelection();
  void selectTimelineCell(const art::ID& layer, const art::ID& frame, const std::string& channel, bool extend,
                          bool toggle);
  void askCelTransfer(bool copy, bool link);
  // The "Frames / Tags…" menu and its actions.
  void timelineActions(vorn::ui::core::Context& c, bool editable, float x, float y, float w, float h);
  void moveFrame(int step);
  void askTagProperties(const art::ID& id, const std::string& name, const art::ID& from, const art::ID& to,
                        const std::string& direction);
  void askCopyAnimation();
  void askPivot();
  // A button that opens a popup of the items below it; a clicked entry closes the popup
  // and runs.
  void actionMenu(vorn::ui::core::Context& c, std::string_view id, std::string_view label, vorn::ui::core::Rect r,
                  vorn::ui::widgets::FnRef<void(std::vector<artMenuItem>&)> build);
  // ---- thumbnails ----
  void thumbnail(vorn::ui::core::Context& c, const art::ID& layer, const art::ID& frame, float x, float y, float w,
                 float h);
  // ---- canvas ----
  void canvas(vorn::editor::core::services::Frame& f, float x, float y, float w, float h);
  void cancelInteraction(vorn::ui::core::Context& c);
  void drawSelection(vorn::ui::core::Context& c, art::Point p, float x, float y, float w, float h);
  bool inlineTools() const;
  bool usesArtDocks() const;
};

struct artPluginState {
  EditorCtx* editor = nullptr;
  vorn::editor::ext::Registry* reg = nullptr;
  std::map<vorn::editor::core::selection::DocID, std::shared_ptr<artView>> views;
  // The panel the docks work on: the last one built or drawn focused.
  std::shared_ptr<artPanel> active;
  bool artWorkspaceActive = false;
  // Frames copied in one drawing to paste into another; shared by the panels with docks.
  std::shared_ptr<art::AnimationClipboard> animationClipboard;
  std::function<errs::Status(AssetDocument&)> open;

  void tick();
};

// The plug-in over a registry: the drawing handler and the tick; artHooks is this
// without the state.
errs::Result<std::shared_ptr<artPluginState>> artPlugin(vorn::editor::ext::Registry& r);

// The fourteen tools as icon options, labels translated at the call.
std::vector<vorn::ui::widgets::IconOption> artToolOptions();
// The key that selects each tool (0: none).
extern const uint16_t kArtToolKeys[ToolCount];
// The four sRGB bytes of a linear colour, each channel clamped to 0..1 and rounded half
// away from zero.
art::Color artColorBytes(vorn::core::mathx::Color c);
// The colour of four sRGB bytes.
vorn::core::mathx::Color artColorOf(art::Color c);
// Records a used colour: newest first, at most 12, no duplicates.
void rememberColor(artView& v, art::Color c);
// Makes a subasset "frame_<id>_<channel>" the session's frame and channel; other names
// are ignored.
errs::Status selectArtSubasset(ArtModel& m, std::string_view subasset);
// Palette files from outside the project are refused above this size before reading.
inline constexpr int64_t kArtPaletteFileLimit = 131072;
// A palette file's format: its extension after the last "." of the last path element, in
// lower case; empty without one.
std::string artPaletteFormat(std::string_view path);
// A selectable button of the timeline (frames, layers).
bool artTimelineSelectionButton(vorn::ui::core::Context& c, std::string_view key, std::string_view label, bool selected,
                                vorn::ui::core::Rect r);
// A whole number typed into a dialog: blanks around it and a sign allowed; anything else,
// and values beyond 64 bits, refused with a message.
errs::Result<int64_t> artParseInteger(std::string_view text);
// Hue, saturation and value (each 0..1) of a colour's bytes; the fallbacks stand for the
// hue of a grey and the saturation of black.
std::array<float, 3> artColorHSV(art::Color c, float fallbackHue, float fallbackSaturation);
// The bytes of hue, saturation and value with the alpha byte.
art::Color artHSVColor(uint8_t alpha, float h, float s, float v);
// The alpha byte a pointer position on an alpha bar (x, w) selects.
uint8_t artAlphaAt(float x, float w, float mouseX);
// The palette index of a colour's exact bytes, the preferred one first; -1 without.
int artPaletteColorIndex(const std::vector<art::Swatch>& palette, art::Color c, int preferred);
// The eraser strength (percent) as the brush's byte: clamped to 1..100, × 255 / 100,
// rounded half away from zero; 0 reads as 100.
uint8_t artEraseStrength(double percent);
// A duration typed into the timeline: a decimal integer after optional blanks and a sign,
// trailing text ignored, saturated; an error without a number.
errs::Result<int64_t> artParseDuration(std::string_view text);

}  // namespace vorn::modules::render2d::editor
