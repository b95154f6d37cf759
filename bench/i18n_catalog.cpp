// Message lookup beside its floors, in one run: a plural message in Russian (form chosen,
// "{n}" filled) against a plain hash lookup plus the same text assembly, and a text
// without placeholders against the bare hash lookup.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>

#include "vorn/i18n/i18n.hpp"

namespace i18n = vorn::i18n;

namespace {

i18n::Bundle& russian() {
  static i18n::Bundle b;
  static bool ready = [] {
    std::string src = "messages lang=\"ru\" {\n";
    for (int i = 0; i < 2000; ++i) src += "  msg \"editor.filler." + std::to_string(i) + "\" { text = \"x\" }\n";
    src +=
        "  msg \"editor.files\" { one = \"{n} файл выбран\" few = \"{n} файла выбрано\" many = \"{n} файлов "
        "выбрано\" }\n  msg \"editor.ok\" { text = \"Готово\" }\n}";
    auto c = i18n::Parse(src, "bench");
    if (!c || !b.Add(*c, "")) std::abort();
    b.SetLanguage("ru");
    return true;
  }();
  (void)ready;
  return b;
}

void BM_PluralMessage(benchmark::State& st) {
  auto& b = russian();
  int64_t n = 0;
  for (auto _ : st) {
    auto s = b.TrN("editor.files", n++ % 30, "{n} file selected", "{n} files selected");
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_PluralMessage);

// The floor: find the text by key, then put the number in front of it.
void BM_PluralFloor(benchmark::State& st) {
  std::unordered_map<std::string, std::string> m;
  for (int i = 0; i < 2000; ++i) m["editor.filler." + std::to_string(i)] = "x";
  m["editor.files"] = " файла выбрано";
  const std::string_view key = "editor.files";
  int64_t n = 0;
  for (auto _ : st) {
    auto it = m.find(std::string(key));
    std::string s = std::to_string(n++ % 30);
    s += it->second;
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_PluralFloor);

void BM_LookupNoArgs(benchmark::State& st) {
  auto& b = russian();
  for (auto _ : st) benchmark::DoNotOptimize(b.Lookup("editor.ok", "Done"));
}
BENCHMARK(BM_LookupNoArgs);

void BM_LookupFloor(benchmark::State& st) {
  std::unordered_map<std::string, std::string, vorn::core::strs::StringHash, std::equal_to<>> m;
  for (int i = 0; i < 2000; ++i) m["editor.filler." + std::to_string(i)] = "x";
  m["editor.ok"] = "Готово";
  for (auto _ : st) {
    auto it = m.find(std::string_view("editor.ok"));
    benchmark::DoNotOptimize(it);
  }
}
BENCHMARK(BM_LookupFloor);

}  // namespace
