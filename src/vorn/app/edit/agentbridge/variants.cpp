// Image variants through the editor's registered image generator: the request checked,
// the user asked every time, the generator called off the main thread under a two-minute
// deadline that also ends with the conversation, every PNG checked, and the variants of
// the last request kept in memory under their digests for asset.import-variant. Nothing
// is written to the project here.
#include "vorn/app/edit/agentbridge/variants.hpp"

#include <algorithm>
#include <chrono>

#include "vorn/app/edit/agentbridge/bridge.hpp"
#include "vorn/art/art.hpp"
#include "vorn/core/digest/sha256.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/services/installed.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/format/image/image.hpp"
#include "vorn/i18n/i18n.hpp"

namespace vorn::app::edit::agentbridge {

namespace mcp = vorn::app::agent::mcp;
namespace services = vorn::editor::core::services;
using agent::RunResult;
using namespace std::chrono_literals;

namespace {

// The cap is 5 * 1048576 = 5242880 bytes. It applies to each encoded reference sent out as well as
// to each PNG that comes back.
constexpr int64_t kVariantBytes = int64_t(5) << 20;
constexpr int64_t kVariantSide = 4096;
// The limit is 4194304 pixels, tighter than the side limit alone: 2048 by 2048 just passes, and an
// image 4096 wide may be at most 1024 high.
constexpr int64_t kVariantPixels = int64_t(4096) * 1024;
constexpr std::string_view kVariantCancelled = "the agent conversation was cancelled; nothing was applied";

errs::Error variantErr(std::string text) { return errs::Plain(std::move(text)); }

// The result is a view into the argument, so the caller must keep that text alive. The cast to
// uint8_t matters because std::isspace is undefined for negative char values, which bytes above
// 127 can be.
std::string_view variantTrim(std::string_view s) {
  while (!s.empty() && std::isspace(uint8_t(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(uint8_t(s.back()))) s.remove_suffix(1);
  return s;
}

std::span<const uint8_t> variantSpan(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The source image of a project asset named by its identity or its path, as PNG bytes.
errs::Result<std::string> variantReference(editor::core::context::Editor* ctx, std::string_view ref) {
  // This reads editor state through ctx, so Generate calls it inside a main-thread hop.
  if (ctx->Pipeline == nullptr) return std::unexpected(variantErr("project asset index unavailable"));
  core::ids::AssetID id{};
  // An identity is tried before a path. The zero identity counts as no identity and falls through
  // to the path lookup, where a blank reference is refused even if the lookup reports a match.
  if (auto parsed = core::ids::ParseAssetID(ref); parsed && !parsed->IsZero()) {
    id = *parsed;
  } else if (auto [found, ok] = ctx->Pipeline->Lookup(ref); ok && !variantTrim(ref).empty()) {
    id = found;
  } else {
    return std::unexpected(variantErr("unknown project asset \"" + std::string(ref) + "\""));
  }
  if (!ctx->Art) return std::unexpected(variantErr("image viewer not registered"));
  auto content = ctx->Art->ImageContent(id, "source");
  if (!content) return std::unexpected(content.error());
  const format::image::Image& img = content->first;
  if (img.Width() <= 0 || img.Height() <= 0) return std::unexpected(variantErr("image unavailable"));
  // As the agent sees the asset: the longer side at most 1024 pixels, sampled by nearest.
  const int64_t w = img.Width(), h = img.Height(), longer = std::max(w, h);
  // A 3000 by 2000 source becomes 1024 by 682, since 2000 * 1024 / 3000 rounds down. The floor of
  // 1 keeps a thin image alive: for 5000 by 2 the height would otherwise come out as 0. Smaller
  // images keep their size.
  const int64_t ow = longer > 1024 ? std::max<int64_t>(1, w * 1024 / longer) : w;
  const int64_t oh = longer > 1024 ? std::max<int64_t>(1, h * 1024 / longer) : h;
  art::Image out = art::Image::Make(ow, oh);
  const auto px = img.Pix();
  for (int64_t r = 0; r < oh; ++r)
    for (int64_t c = 0; c < ow; ++c) {
      // Since c < ow and r < oh, the rounded-down source position stays inside the image: with w
      // 3000 and ow 1024, the last column 1023 reads source column 2997.
      const int64_t x = c * w / ow, y = r * h / oh;
      std::copy_n(px.data() + 4 * (y * w + x), 4, out.At(c, r));
    }
  auto png = art::EncodePNG(out);
  if (!png) return std::unexpected(png.error());
  if (int64_t(png->size()) > kVariantBytes)
    return std::unexpected(variantErr("PNG exceeds the tool image budget; choose a smaller region"));
  return std::string(png->begin(), png->end());
}

// A returned PNG within the size limits that decodes.
errs::Status variantCheck(std::string_view png) {
  // The header is judged first, so an oversized image is refused before its pixels are decoded.
  // The order of the tests counts: head is dereferenced only once it is known to be there, and
  // both sides are at most 4096 by the time they are multiplied.
  auto head = art::ReadPNGHeader(variantSpan(png));
  if (!head || int64_t(png.size()) > kVariantBytes || head->Width < 1 || head->Height < 1 ||
      head->Width > kVariantSide || head->Height > kVariantSide || head->Width * head->Height > kVariantPixels)
    return std::unexpected(variantErr("generated PNG exceeds input limits or is invalid"));
  // A good header says nothing about the rest of the bytes, so the whole image is decoded once and
  // the pixels dropped; only success or failure matters here.
  if (auto decoded = art::DecodePNG(variantSpan(png)); !decoded) return std::unexpected(decoded.error());
  return {};
}

}  // namespace

RunResult VariantTool::Generate(const Args& a) {
  std::shared_ptr<services::ImageGenerator> gen;
  // The shared pointer is copied on the main thread and held until this method returns, so the
  // generator stays alive during the long call even if the editor replaces its own pointer
  // meanwhile.
  if (auto ok = b_.main([&] { gen = b_.Ctx()->ImageGenerator; }); !ok) return std::unexpected(ok.error());
  if (!gen) return std::unexpected(variantErr("no external image generator connected; asset_paint and asset_pixels are available"));
  // Taken once, before the user is asked. The question, the stop callback and the final store all
  // use this number, so a conversation that ends in between cannot receive the result.
  const uint64_t generation = b_.Generation();

  services::ImageGeneration req;
  const std::string promptText = a.Str("prompt");
  req.Prompt = std::string(variantTrim(promptText));
  // The default of -1 makes a missing maxCents fail the range test, so a cost limit must be given;
  // 0 is accepted. The prompt is measured in bytes after trimming, 6000 at most.
  auto cents = a.Int("maxCents", -1);
  if (!cents || *cents < 0 || *cents > 10000 || req.Prompt.empty() || req.Prompt.size() > 6000)
    return std::unexpected(variantErr("supply a prompt and a maximum total cost in USD cents"));
  req.MaxCents = *cents;
  auto count = a.Int("count", 1);
  if (!count || *count < 1 || *count > 3) return std::unexpected(variantErr("generate 1 to 3 variants"));
  req.Count = *count;

  std::string refs;
  if (const Json& raw = a.Raw(); raw.contains("references")) {
    const Json& list = raw["references"];
    if (!list.is_array() || list.size() > 3) return std::unexpected(variantErr("at most three project image references"));
    // All items are checked for type before the first one is loaded, so a malformed list costs no
    // image work.
    for (const auto& item : list)
      if (!item.is_string()) return std::unexpected(variantErr("invalid reference"));
    for (const auto& item : list) {
      const std::string ref = item.get<std::string>();
      errs::Result<std::string> png = std::unexpected(errs::Error());
      // Each reference gets its own hop, which lets the main thread go between images. The error
      // of ok means the hop failed, the one of png that the reference could not be turned into a
      // PNG.
      if (auto ok = b_.main([&] { png = variantReference(b_.Ctx(), ref); }); !ok) return std::unexpected(ok.error());
      if (!png) return std::unexpected(png.error());
      req.References.emplace_back(png->begin(), png->end());
      refs += (refs.empty() ? "" : ", ") + ref;
    }
  }

  const std::string provider = gen->Name();
  const std::string question =
      i18n::Tr("editor.agent.generate_images",
               "Generate {n} image(s) with {provider}? Maximum total: {cost} USD cents. References: {refs}\n{prompt}",
               {i18n::Int("n", req.Count), i18n::Str("provider", provider), i18n::Int("cost", req.MaxCents),
                i18n::Str("refs", refs), i18n::Str("prompt", req.Prompt)});
  // The question comes after all checks on the request and before the generator is called, and it
  // shows the count, cost limit, references and prompt that are about to be used. A refusal ends
  // the request here.
  if (auto ok = b_.askPermit(question, generation, {}, false); !ok) return std::unexpected(ok.error());

  // The generator polls this; it answers true once the deadline passed or the
  // conversation this request belongs to ended.
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  auto stop = [this, generation, deadline] {
    return b_.cancelled(generation) || std::chrono::steady_clock::now() >= deadline;
  };
  auto made = gen->Generate(stop, req);
  if (!made) return std::unexpected(made.error());
  // Fewer images than asked for are accepted, but none at all or more than req.Count is an error.
  if (made->empty() || int64_t(made->size()) > req.Count) return std::unexpected(variantErr("invalid generator output count"));

  auto out = std::make_shared<Output>();
  // The new set is built apart from variants_. If any image fails its check, the method returns
  // with the earlier set untouched.
  variantSet set{generation, {}};
  Json ids = Json::array();
  for (const auto& bytes : *made) {
    std::string png(bytes.begin(), bytes.end());
    if (auto ok = variantCheck(png); !ok) return std::unexpected(ok.error());
    // The identifier is the SHA-256 of the PNG bytes in hex, 64 characters. Two identical images
    // therefore appear twice in ids and Images but share one map entry. The bytes are copied into
    // the answer before they are moved into the set.
    const auto sum = core::digest::Of(png);
    const std::string id = core::strs::HexEncode(sum.data(), sum.size());
    ids.push_back(id);
    out->Images.push_back(agent::Image{"image/png", png});
    set.bytes[id] = std::move(png);
  }
  bool current = false;
  // Cancellation is tested in the same hop that stores the set, so no other main-thread work can
  // come between the two. Storing replaces the whole set: identifiers from the previous request
  // stop resolving.
  if (auto ok = b_.main([&] {
        current = !b_.cancelled(generation);
        if (current) variants_ = std::move(set);
      });
      !ok)
    return std::unexpected(ok.error());
  if (!current) return std::unexpected(variantErr(std::string(kVariantCancelled)));
  out->OK = true;
  out->Value = Json{{"variantIDs", ids}, {"provider", provider}};
  return out;
}

// Call it on the main thread, which owns variants_. The bytes are returned as a copy, so they stay
// valid when a later request replaces the set.
std::pair<std::string, bool> VariantTool::Image(std::string_view variant) const {
  // Variants of an earlier conversation are not erased when it ends; this comparison is what hides
  // them.
  if (variants_.generation != b_.Generation()) return {{}, false};
  auto it = variants_.bytes.find(variant);
  if (it == variants_.bytes.end()) return {{}, false};
  return {it->second, true};
}

mcp::Tool VariantTool::Tool() {
  mcp::Tool t;
  t.Name = "asset_generate_variants";
  t.Description =
      "Use the connected image generator with explicit approval, a maximum total cost in USD cents, and up to three "
      "selected project PNG references. Returns PNG variants for inspection. Import a choice separately using "
      "asset_import_variant. Use asset_paint without a generator.";
  // The limits repeat those that Generate enforces itself, so a change to a range has to be made
  // in both places.
  t.Schema = Json{{"type", "object"},
                  {"properties",
                   {{"prompt", {{"type", "string"}}},
                    {"maxCents", {{"type", "integer"}, {"minimum", 0}, {"maximum", 10000}}},
                    {"count", {{"type", "integer"}, {"minimum", 1}, {"maximum", 3}}},
                    {"references", {{"type", "array"}, {"items", {{"type", "string"}}}, {"maxItems", 3}}}}},
                  {"required", {"prompt", "maxCents"}},
                  {"additionalProperties", false}};
  t.ReadOnly = false;
  // The tool keeps a plain pointer to this object, which must therefore outlive every copy of the
  // tool.
  VariantTool* v = this;
  t.Output = [v](const Args& a) { return v->Generate(a); };
  return t;
}

}  // namespace vorn::app::edit::agentbridge
