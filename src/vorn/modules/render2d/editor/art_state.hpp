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

// The scroll state of one docked part or body: offset from the top (never below 0), the
// content height measured in the previous frame and the bar's drag state.
struct artPartScroll {
  float offset = 0, content = 0;
  vorn::ui::widgets::ScrollState bar{};
};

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
  // The image pixels replaced at their last update and the rectangle where they differ
  // from it, so that another texture of the same image (the preview dock's) is patched
  // the same way; none after a full rebuild. Held weakly: only a texture still made from
  // them keeps them.
  std::weak_ptr<const imagePixels> patchFrom;
  pixelRect patchRect{};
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
  // The colours of the picker's square (20 × 20, row by row) and hue strip (20), made for
  // pickerCellsHue.
  std::array<vorn::core::mathx::Color, 420> pickerCells{};
  float pickerCellsHue = 0;
  bool pickerCellsReady = false;
  float toolScroll = 0, toolContent = 0;
  vorn::ui::widgets::ScrollState toolBar{};
  // The full property bar's scroll state, and each docked part's by its key.
  float propertyScroll = 0, propertyContent = 0;
  vorn::ui::widgets::ScrollState propertyBar{};
  std::map<std::string, std::unique_ptr<artPartScroll>, std::less<>> partScroll;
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
  // The scroll of the whole timeline when its rows do not fit its rectangle.
  float timelinePanelScroll = 0;
  vorn::ui::widgets::ScrollState timelinePanelBar{};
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
struct artDocks;
struct blankArtDraft;
struct pngArtDraft;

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
  // The document's asset and serial, for checks that must not read a closed document.
  AssetID asset{};
  vorn::editor::core::selection::DocID docID = 0;
  std::shared_ptr<ArtModel> model;
  std::shared_ptr<artView> view;
  errs::Error err;
  std::weak_ptr<artPluginState> plugin;
  // The source holds only white space and may be initialised; its exact bytes then.
  bool empty = false;
  std::string blankBefore;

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
  // Asks for the size and mode of a drawing that replaces the blank source.
  void askInitializeEmpty();
  // ---- saving elsewhere ----
  // The path dialog of an export ("vnart", "png", "sheet" or "palette") and the export
  // itself, which creates its files and never overwrites one.
  void askExport(std::string_view kind);
  errs::Status exportTo(std::string_view path, std::string_view kind);
  // The Save As dialog: a new drawing, another drawing replaced, or this one in place.
  void askSaveAs();
  // The Aseprite interchange copy: warning, path dialog, then an auxiliary file.
  void askAsepriteExport();
  // The drawing's summary, read again only when the document or its revision changed; the
  // reference holds until the next call.
  const art::Info& docInfo();

  // ---- tools ----
  art::Brush currentBrush();
  void deselect();
  void toggleOneShotPicker();
  void toolKeyboard(vorn::ui::core::Context& c, bool editable);
  // The tool palette with the brush controls the options and colour docks do not show.
  void tools(vorn::ui::core::Context& c, float x, float y, float w, float h);
  void brushSettings(vorn::ui::core::Context& c, float width);
  // The brush source combo with Capture and Clear: on one row, or the combo over a row of
  // the two buttons.
  void brushSourceControls(vorn::ui::core::Context& c, bool oneRow);
  void brushPresentation(vorn::ui::core::Context& c);
  void eraserControls(vorn::ui::core::Context& c);
  void brushSizeField(vorn::ui::core::Context& c, std::string_view id, float x, float y, float w, float h);
  void foregroundColorField(vorn::ui::core::Context& c, float x, float y, float w, float h);
  // The example stroke of the current tool and brush at the cursor.
  void toolStrokePreview(vorn::ui::core::Context& c);
  // ---- property bar parts ----
  // The parts of the mask (1 surface, 2 palette, 4 layers and "Layer…", 8 "Pixels…", 16
  // "Save / Export…", 32 brush) scrolled in the rectangle; key names a dock's scroll state,
  // empty for the full bar's.
  void propertyParts(vorn::ui::core::Context& c, bool writable, std::string_view key, int parts, float x, float y,
                     float w, float h);
  void paletteRow(vorn::ui::core::Context& c, const std::vector<art::Swatch>& palette, float barWidth);
  // A dock body scrolled and clipped in the rectangle, with the key's scroll state.
  void partRegion(vorn::ui::core::Context& c, std::string_view key, vorn::ui::widgets::FnRef<void()> body, float x,
                  float y, float w, float h);
  // The bodies of the colour, tool options and drawing properties docks.
  void colorPanel(vorn::ui::core::Context& c, bool editable);
  void optionsPanel(vorn::ui::core::Context& c, bool editable);
  void infoPanel(vorn::ui::core::Context& c, bool editable);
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
  // The action menus of the mask (1 "Layer…", 2 "Pixels…", 4 "Palette…", 8 "Save /
  // Export…"), a row each at the cursor.
  void authoringMenus(vorn::ui::core::Context& c, bool writable, int menus);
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
  // The docks of the plug-in, none once it is gone.
  std::shared_ptr<artDocks> docks() const;
};

// The art docks: one per editor, showing whichever drawing is active, with the pixel and
// lit-surface previews and the animation clipboard shared by all drawings.
struct artDocks {
  vorn::editor::ext::Registry* reg = nullptr;
  std::shared_ptr<artPanel> active;
  imageDisplay preview;
  imageViewport viewport;
  pixelsRef pixels;
  vorn::editor::core::selection::DocID owner = 0;
  uint64_t revision = 0, device = 0;
  art::ID frame, isolation;
  std::string channel;
  bool draft = false;
  // 0 the pixel preview, 1 the lit surface.
  int mode = 0;
  imagePreview surface;
  std::shared_ptr<art::AnimationClipboard> animationClipboard;
  // The independent state of the "art.asset_preview" panel (its preview fields, mode and
  // active only).
  std::unique_ptr<artDocks> assetPreview;
  // The image canvas's caption storage (not shown).
  std::string caption;

  EditorCtx* editor() const;
  // The per-frame release of what no open panel or drawing needs any more.
  void tick();
  // Releases the preview's GPU objects and forgets what it showed.
  void closePreview();
  // The pixel preview's texture and, when it holds any, the surface preview's objects.
  void releasePreview();
  // The mode row and the chosen preview of the active drawing in the rectangle.
  void drawPreview(vorn::editor::core::services::Frame& f, float x, float y, float w, float h);
  void drawSurface(vorn::editor::core::services::Frame& f, const art::ID& frame, float x, float y, float w, float h);
};
// The docks over a registry: the twelve dock panels and their tick; the first
// registration error stops it.
errs::Result<std::shared_ptr<artDocks>> newArtDocks(vorn::editor::ext::Registry& r);
// A text button with its label elided to fit and the full label as the tooltip then.
bool artButton(vorn::ui::core::Context& c, std::string_view id, std::string_view label, vorn::ui::core::Rect r);
// A toggle button with its label elided to fit and the full label as the tooltip then.
bool artToggle(vorn::ui::core::Context& c, std::string_view id, std::string_view label, bool* value,
               vorn::ui::core::Rect r);
// The display text of a colour mode.
std::string_view artModeLabel(std::string_view mode);

// What the live previews last saw of one open drawing: its preview revision, the one last
// pushed (0: a push is due), the pipeline's revision and when it last changed (seconds).
struct artPreviewStamp {
  uint64_t revision = 0, attempted = 0, pipeline = 0;
  double changed = 0;
  bool seen = false;
};
// Pushes the unsaved pixels of the open drawings into the live previews, each 50 ms after
// its last change and outside strokes; now is the platform clock in seconds.
void pollArtSourcePreviews(EditorCtx& ed, std::map<vorn::editor::core::selection::DocID, artPreviewStamp>& stamps,
                           double now);

struct artPluginState {
  EditorCtx* editor = nullptr;
  vorn::editor::ext::Registry* reg = nullptr;
  std::map<vorn::editor::core::selection::DocID, std::shared_ptr<artView>> views;
  // The docks; their active panel is the one the docks work on: the last one built or
  // drawn focused.
  std::shared_ptr<artDocks> docks;
  bool artWorkspaceActive = false;
  // The workspace that opening a drawing left for "art": the editor goes back to it when
  // the last drawing closes, unless the user chose another workspace meanwhile.
  std::string returnTo;
  std::function<errs::Status(AssetDocument&)> open;
  // The untitled drawing made on entering the "art" workspace without one, until saved.
  std::shared_ptr<blankArtDraft> blank;
  // The colour PNGs open as in-memory drawings, by document id.
  std::map<vorn::editor::core::selection::DocID, std::shared_ptr<pngArtDraft>> pngDrafts;
  std::map<vorn::editor::core::selection::DocID, artPreviewStamp> previewStamps;

  void tick();
};

// The plug-in over a registry: the drawing handler and the tick; artHooks is this
// without the state.
errs::Result<std::shared_ptr<artPluginState>> artPlugin(vorn::editor::ext::Registry& r);

// The start of a scrolled column in the rectangle at the cursor: the wheel over it (key)
// moves offset, which is clamped by the previous frame's content height; the cursor is
// narrowed for the bar when the content does not fit and moved up by offset. Answers the
// cursor's y, which artEndScroll measures the content from.
float artBeginScroll(vorn::ui::core::Context& c, std::string_view key, float& offset, float content,
                     vorn::ui::core::Rect r);
// The end of the column: the content height and the scroll bar (key) at the right edge.
void artEndScroll(vorn::ui::core::Context& c, std::string_view key, float& offset, float& content,
                  vorn::ui::widgets::ScrollState& bar, float start, vorn::ui::core::Rect r);

// Drag-number options for whole numbers from min to max, both enforced.
vorn::ui::widgets::NumberOpts artWholeNumbers(double speed, double min, double max);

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
// An icon button of the timeline's transport, with the label beside the icon from 76 wide
// and, given a toggled flag, flipping it on a click and drawn selected while it is set.
bool artTimelineTransport(vorn::ui::core::Context& c, std::string_view key, std::string_view icon,
                          std::string_view label, std::string_view tip, vorn::ui::core::Rect r, bool* toggled);
// The delete-frame button: inert and saying why while the drawing is read-only or has
// one frame.
bool artTimelineDeleteFrame(vorn::ui::core::Context& c, bool editable, bool canDelete, vorn::ui::core::Rect r);
// A selectable button of the timeline (frames, layers). The tooltip is tip when given,
// else the whole label when it had to be shortened.
bool artTimelineSelectionButton(vorn::ui::core::Context& c, std::string_view key, std::string_view label, bool selected,
                                vorn::ui::core::Rect r, std::string_view tip = {});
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
