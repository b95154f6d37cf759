// The release feed: the channel's document with its entity-tag cache, its detached
// signature, retries of transient failures, one deadline over the whole check.
#include <cerrno>
#include <filesystem>
#include <thread>

#include "vorn/core/strs/strs.hpp"
#include "vorn/update/internal.hpp"

namespace vorn::update {

namespace errs = vorn::core::errs;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace internal {

// Decides whether get may try again. Only network errors can qualify, and cancellation is tested
// first so that a cancelled request is not repeated even if other flags are set.
bool transientCheckError(const errs::Error& err) {
  if (const NetError* n = err.As<NetError>()) {
    if (n->Canceled) return false;
    if (n->Deadline || n->UnexpectedEOF) return true;
    switch (n->Errno) {
      case ECONNRESET:
      case ECONNREFUSED:
      case ECONNABORTED:
      case EAGAIN:
      case EINTR:
        return true;
      default:
        break;
    }
    if (n->Temporary) return true;
    return n->Timeout;
  }
  return false;
}

std::pair<std::string, std::string> cacheFiles(const Source& s) {
  // An unset channel means "stable". getOnce, addresses and Source::Check apply the same default,
  // and all of them must agree.
  const std::string ch = s.Channel.empty() ? "stable" : s.Channel;
  return {core::strs::Join({s.Cache, ch + ".json"}), core::strs::Join({s.Cache, ch + ".etag"})};
}

std::optional<std::pair<std::string, std::string>> cached(const Source& s) {
  if (s.Cache.empty()) return std::nullopt;
  const auto [doc, tag] = cacheFiles(s);
  auto bytes = readAll(doc, 1 << 20);
  if (!bytes) return std::nullopt;
  // A missing tag file still yields the document, with an empty tag; the request then goes out
  // without a condition.
  auto t = readAll(tag, 4096);
  return std::pair{*bytes, t ? std::string(core::strs::TrimSpace(*t)) : std::string()};
}

void store(const Source& s, const std::string& body, const std::string& etag) {
  // Without an entity tag the copy could not be revalidated later, so nothing is stored.
  if (s.Cache.empty() || etag.empty()) return;
  std::error_code ec;
  fs::create_directories(s.Cache, ec);
  const auto [doc, tag] = cacheFiles(s);
  // The document goes first, and the tag follows only if that worked. A new tag beside an old
  // document would make the server answer 304 and bring the old text back as current.
  if (writeFile(doc, body, 0644)) (void)writeFile(tag, etag, 0644);
}

Fetched failed(errs::Error e, bool transient = false) {
  Fetched f;
  f.Err = std::move(e);
  f.Transient = transient;
  return f;
}

Fetched body(std::string b, std::string etag = {}) {
  Fetched f;
  f.Body = std::move(b);
  f.ETag = std::move(etag);
  return f;
}

errs::Error notModified() {
  static const errs::Error e = errs::Plain("not modified");
  return e;
}

// Makes one attempt with its own 4 second timeout and sorts the outcome into body, permanent
// failure or transient failure; repeating is left to get.
Fetched getOnce(const Context& parent, const Source& s, const std::string& url, const std::string& etag) {
  const Context ctx = parent.WithTimeout(4s);
  std::vector<Header> h;
  // Asks the server to answer 304 without a body if the cached copy is still current.
  if (!etag.empty()) h.push_back(Header{"If-None-Match", etag});
  std::shared_ptr<Client> c = s.Client ? s.Client : NewClient(4s);
  auto r = c->Get(ctx, url, h);
  if (!r) return failed(r.error(), transientCheckError(r.error()));
  const std::string ch = s.Channel.empty() ? "stable" : s.Channel;
  switch (r->Status) {
    case 200: {
      std::string text;
      char buf[16384];
      for (;;) {
        auto n = r->Body->Read(buf);
        if (!n) return failed(n.error(), transientCheckError(n.error()));
        if (*n == 0) break;
        text.append(buf, *n);
        // Checked after every chunk, so an endless response is dropped at most one 16 KiB buffer
        // past the limit.
        if (text.size() > (1u << 20)) return failed(errs::Plain("release response exceeds 1 MiB"));
      }
      return internal::body(std::move(text), r->Get("ETag"));
    }
    case 304:
      return failed(notModified());
    case 404: {
      Fetched f = failed(errs::Plain("no " + ch + " release at " + url));
      // Kept apart from other failures so that Source::Check can tell a missing signature from an
      // unreachable one.
      f.Missing = true;
      return f;
    }
    default: {
      const int st = r->Status;
      // Timeout, too many requests and server errors may pass with time; other statuses would only
      // repeat.
      const bool again = st == 408 || st == 429 || (st >= 500 && st <= 599);
      return failed(errs::Plain(url + ": " + r->StatusText), again);
    }
  }
}

Fetched get(const Context& ctx, const Source& s, const std::string& url, const std::string& etag) {
  Fetched last;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (auto e = ctx.Err()) return failed(e);
    if (attempt > 0) {
      // Waits 200 ms before the second attempt and 400 ms before the third, in slices of at most
      // 10 ms so that a cancelled or expired context is noticed quickly.
      const auto until = Context::Clock::now() + 200ms * attempt;
      while (Context::Clock::now() < until) {
        if (auto e = ctx.Err()) return failed(e);
        std::this_thread::sleep_for(std::min<Context::Clock::duration>(10ms, until - Context::Clock::now()));
      }
    }
    last = getOnce(ctx, s, url, etag);
    if (!last.Err || !last.Transient) return last;
    // Once the context has ended, its error is reported in place of the last attempt's.
    if (auto e = ctx.Err()) return failed(e);
  }
  return last;
}

Fetched fetchRelease(const Context& ctx, const Source& s, const std::string& url) {
  const auto copy = cached(s);
  Fetched f = get(ctx, s, url, copy ? copy->second : std::string());
  // Recognised by the text of notModified, so the two must stay the same. The cached copy is
  // returned as if just fetched and still passes through Verify in Source::Check.
  if (f.Err && f.Err.Text() == "not modified" && copy) return body(copy->first);
  if (f.Err) return f;
  store(s, f.Body, f.ETag);
  return f;
}

std::pair<std::string, std::string> addresses(const Source& s) {
  std::string base = s.BaseURL;
  if (base.ends_with('/')) base.pop_back();
  const std::string ch = s.Channel.empty() ? "stable" : s.Channel;
  return {base + "/" + ch + "/release.json", base + "/" + ch + "/release.json.sig"};
}

}  // namespace internal

errs::Result<Release> Source::Check(const Context& parent) const {
  namespace in = internal;
  // An unusable key ends the check before anything is requested.
  auto key = ParseKey(Key.empty() ? BuiltinKey : std::string_view(Key));
  if (!key) return std::unexpected(key.error());
  // One deadline spans both downloads with all their retries and waits, on top of the 4 seconds
  // per attempt.
  const Context ctx = parent.WithTimeout(20s);
  const auto [docURL, sigURL] = in::addresses(*this);
  in::Fetched doc = in::fetchRelease(ctx, *this, docURL);
  if (doc.Err) return std::unexpected(doc.Err);
  // The empty tag makes this an unconditional request; the signature is not cached.
  in::Fetched sig = in::get(ctx, *this, sigURL, {});
  // A document without its signature is a release that is not signed, not a missing one.
  if (sig.Missing)
    return std::unexpected(errs::Plain("the release at " + docURL + " is not signed: " + sigURL +
                                       " is missing, and an unsigned release is never installed"));
  if (sig.Err) return std::unexpected(sig.Err);
  auto r = Verify(std::span(reinterpret_cast<const uint8_t*>(doc.Body.data()), doc.Body.size()),
                  std::span(reinterpret_cast<const uint8_t*>(sig.Body.data()), sig.Body.size()), *key);
  if (!r) return r;
  // A document signed for another channel is never taken for this one: a signed nightly
  // served under the stable folder would otherwise move stable users onto it.
  const std::string ch = Channel.empty() ? "stable" : Channel;
  // Compared only after Verify, so the channel name is one the signer vouched for. ch is never
  // empty, so a document that names no channel is refused too.
  if (r->Channel != ch)
    return std::unexpected(errs::Plain("the release is for the " + (r->Channel.empty() ? std::string("unnamed") : r->Channel) +
                                       " channel, not " + ch));
  return r;
}

}  // namespace vorn::update
