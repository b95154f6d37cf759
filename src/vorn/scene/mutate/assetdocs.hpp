// Asset documents edited by copies: materials and texture metadata. Each operation writes
// the document as text, parses a working copy, changes it and only on success keeps it;
// its inverse and redo restore the whole text from before and after.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/asset/material.hpp"
#include "vorn/asset/meta.hpp"
#include "vorn/asset/texture_settings.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/data/doc.hpp"
#include "vorn/scene/mutate/document.hpp"
#include "vorn/scene/mutate/op.hpp"

namespace vorn::render::material {
struct Shader;
}

namespace vorn::scene::mutate {

// Finds the compiled shader of a material; null when it is missing or does not compile.
using ShaderResolver = std::function<std::shared_ptr<const render::material::Shader>(core::ids::AssetID)>;

class MaterialDocument final : public Doer {
 public:
  static core::errs::Result<std::unique_ptr<MaterialDocument>> Load(std::string_view bytes, std::string name,
                                                                    ShaderResolver resolve);
  std::string Name;

  const asset::MaterialDoc& Doc() const { return *doc_; }
  std::string Bytes() const;
  std::shared_ptr<const render::material::Shader> Shader() const;
  std::vector<Problem> Problems() const;
  core::errs::Result<mutate::Result> Apply(std::string_view label, std::span<const Op> ops);
  core::errs::Result<mutate::Result> DryRun(std::string_view label, std::span<const Op> ops);

  core::errs::Result<Step> Do(mutate::Result& r, const Op& op) override;
  void Mark() override { mark_ = doc_; }
  bool PutBack() override {
    doc_ = mark_;
    return true;
  }

 private:
  MaterialDocument() = default;
  std::shared_ptr<const asset::MaterialDoc> doc_;
  std::shared_ptr<const asset::MaterialDoc> mark_;
  ShaderResolver resolve_;
};

// What validating texture metadata knows of the texture: the source's pixel size (below
// 1 when unknown: frame rectangles are then not checked against it) and the facts of
// other textures, for the linked channel textures and frame ids of other sources (may be
// absent: links are then not checked).
struct TextureEnv {
  int64_t Width = 0;
  int64_t Height = 0;
  asset::TextureSourceLookup Resolve;
};

// Texture metadata (a ".meta" file of the texture importer).
class TextureDocument final : public Doer {
 public:
  static core::errs::Result<std::unique_ptr<TextureDocument>> Load(std::string_view bytes, std::string name,
                                                                   TextureEnv env = {});
  std::string Name;
  TextureEnv Env;

  const asset::SourceMeta& Meta() const { return *meta_; }
  std::string Bytes() const;
  // The validation's findings of the current metadata, as they are and as problems.
  std::vector<asset::TextureSourceProblem> SourceProblems() const;
  std::vector<Problem> Problems() const;
  core::errs::Result<mutate::Result> Apply(std::string_view label, std::span<const Op> ops);
  core::errs::Result<mutate::Result> DryRun(std::string_view label, std::span<const Op> ops);

  core::errs::Result<Step> Do(mutate::Result& r, const Op& op) override;
  void Mark() override { mark_ = meta_; }
  bool PutBack() override {
    meta_ = mark_;
    return true;
  }

 private:
  TextureDocument() = default;
  std::shared_ptr<const asset::SourceMeta> meta_;
  std::shared_ptr<const asset::SourceMeta> mark_;
};

// A "texture-channel" operation: the channel of a frame (or, for a zero id, of the whole
// source) linked to another texture.
Op TextureChannel(const core::ids::AssetID& frame, std::string_view channel, const core::ids::AssetID& linked);
// A "texture-frames" operation that replaces every frame with these, in this order.
Op TextureFramesReplace(std::span<const asset::SourceFrame> frames);

// A data record (".vndata", head "data") or table (".vntable", head "table"). Values stay in
// their text form, so the file's layout and the fields it leaves out survive editing.
class DataDocument final : public Doer {
 public:
  static core::errs::Result<std::unique_ptr<DataDocument>> Load(std::string_view bytes, std::string name, Env env);
  std::string Name;
  const schema::TypeDescriptor* Type = nullptr;

  bool Table() const { return table_ != nullptr; }
  const data::Doc* Doc() const { return doc_.get(); }
  const data::TableDoc* TableDoc() const { return table_.get(); }
  std::string Bytes() const;
  core::errs::Result<mutate::Result> Apply(std::string_view label, std::span<const Op> ops);
  core::errs::Result<mutate::Result> DryRun(std::string_view label, std::span<const Op> ops);

  core::errs::Result<Step> Do(mutate::Result& r, const Op& op) override;
  void Mark() override;
  bool PutBack() override;

 private:
  DataDocument() = default;
  core::errs::Result<format::vntext::FieldList*> fields(std::string_view row);
  int64_t row(std::string_view id) const;
  core::errs::Result<Step> set(bool reset, const Op& op, const format::vntext::Value& given);
  core::errs::Result<Step> rowAdd(const format::vntext::FieldList& entries, const Op& op);
  core::errs::Result<Step> rowRemove(const Op& op);
  core::errs::Result<Step> rowRename(const Op& op);
  core::errs::Result<Step> setBase(const Op& op);

  std::unique_ptr<data::Doc> doc_;
  std::unique_ptr<data::TableDoc> table_;
  std::unique_ptr<data::Doc> markDoc_;
  std::unique_ptr<data::TableDoc> markTable_;
  std::unique_ptr<Document> vals_;
};

// Builders of data operations; the row id is empty for a record.
Op DataSet(std::string row, std::string path, std::string literal);
Op DataSetValue(std::string row, std::string path, format::vntext::Value v);
Op DataReset(std::string row, std::string path);
Op DataBase(std::string asset);
Op RowAdd(std::string row);
Op RowRemove(std::string row);
Op RowRename(std::string row, std::string name);
Op RowRestore(std::string row, const format::vntext::FieldList& entries);

}  // namespace vorn::scene::mutate
