// The updater end to end against a loopback update server, with a signing key made here.
#include "platform/updater.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <thread>

#include "app/config.h"
#include "platform/host_ops.h"
#include "platform/minisign.h"
#include "support/curl_library.h"
#include "test_app.h"

namespace {

namespace fs = std::filesystem;
namespace ms = kalvix::platform::minisign;
using kalvix::platform::SemVer;
using kalvix::platform::Updater;
using kalvix::testing::Json;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }
std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

// BLAKE2b-512 gives exactly 64 bytes, so the buffer has its full size up front and the length that
// comes back isn't needed.
Bytes blake2b512(const Bytes& data) {
  Bytes out(64);
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_blake2b512(), nullptr);
  return out;
}

// An Ed25519 signing key that writes minisign key and signature files.
class SigningKey {
 public:
  // Each object generates a fresh random key pair, and the id is only a label written beside it.
  // Two objects given the same id therefore still hold different keys, which the tests use to tell
  // an id match from a signature match.
  explicit SigningKey(std::array<std::uint8_t, 8> id) : id_(id) {
    pkey_ = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    std::size_t len = pub_.size();
    EVP_PKEY_get_raw_public_key(pkey_, pub_.data(), &len);
  }
  ~SigningKey() { EVP_PKEY_free(pkey_); }
  // The destructor frees the raw key pointer, so a copy would free the same key twice.
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;

  // Ed25519 takes the whole message in one call and names no separate digest, hence the null
  // digest argument and the one-shot EVP_DigestSign. `len` goes in as the buffer size and comes
  // back as the signature size, 64 bytes.
  Bytes sign(const Bytes& msg) const {
    Bytes sig(64);
    std::size_t len = sig.size();
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, pkey_);
    EVP_DigestSign(ctx, sig.data(), &len, msg.data(), msg.size());
    EVP_MD_CTX_free(ctx);
    return sig;
  }

  // The encoded line holds 2 + 8 + 32 = 42 bytes: the algorithm tag, the key id and the raw public
  // key. The comment line above it carries the id as hex text.
  std::string key_file() const {
    Bytes raw = bytes_of("Ed");
    raw.insert(raw.end(), id_.begin(), id_.end());
    raw.insert(raw.end(), pub_.begin(), pub_.end());
    return "untrusted comment: minisign public key " + ms::key_id_hex(id_) + "\n" +
           ms::base64_encode(raw) + "\n";
  }
  // The compiled-in form: base64 of the key file.
  std::string config_key() const { return ms::base64_encode(bytes_of(key_file())); }

  // A signature file; `comment_signed` lets a test sign one trusted comment and ship another.
  std::string signature_file(const Bytes& data, bool prehashed, const std::string& comment,
                             std::optional<std::string> comment_signed = std::nullopt) const {
    // The prehashed form signs the 64-byte digest of the data, the other form signs the data
    // itself. The tag on the next line is what tells a verifier which of the two to rebuild, "ED"
    // for the digest and "Ed" for the data.
    Bytes sig = sign(prehashed ? blake2b512(data) : data);
    Bytes line = bytes_of(prehashed ? "ED" : "Ed");
    line.insert(line.end(), id_.begin(), id_.end());
    line.insert(line.end(), sig.begin(), sig.end());
    // The second signature covers the 64 bytes of the first one followed by the comment's text,
    // without its "trusted comment: " label. That ties the comment to this signature, so neither
    // can be exchanged alone. When `comment_signed` is given, its text is signed while `comment`
    // is written to the file, and the two no longer agree.
    Bytes global = sig;
    std::string signed_comment = comment_signed.value_or(comment);
    global.insert(global.end(), signed_comment.begin(), signed_comment.end());
    return "untrusted comment: signature from minisign secret key\n" + ms::base64_encode(line) +
           "\ntrusted comment: " + comment + "\n" + ms::base64_encode(sign(global)) + "\n";
  }

 private:
  EVP_PKEY* pkey_ = nullptr;
  std::array<std::uint8_t, 8> id_;
  std::array<std::uint8_t, 32> pub_{};
};

// The printed id runs from the last byte to the first: these bytes show as 8D5A3F214B9C6E07, and
// the other id, 1 to 8, as 0807060504030201. The expected error texts below depend on that order.
constexpr std::array<std::uint8_t, 8> kKeyId = {0x07, 0x6e, 0x9c, 0x4b, 0x21, 0x3f, 0x5a, 0x8d};
constexpr std::array<std::uint8_t, 8> kOtherKeyId = {1, 2, 3, 4, 5, 6, 7, 8};

// ---------------------------------------------------------------------------------------------
// Signatures

TEST(Minisign, VerifiesBothFormsAndTheTrustedComment) {
  SigningKey key(kKeyId);
  SigningKey same_id_other_key(kKeyId);
  SigningKey other(kOtherKeyId);
  const Bytes data = bytes_of("the new program\n");
  Bytes tampered = data;
  // Flips the lowest bit of the fourth byte, so the length stays the same and only the content can
  // give the change away.
  tampered[3] ^= 1;
  const ms::PublicKey pk = ms::decode_public_key(key.config_key());
  EXPECT_EQ(ms::key_id_hex(pk.key_id), "8D5A3F214B9C6E07");

  struct Case {
    const char* name;
    std::string sig_file;
    Bytes data;
    std::string error;  // empty: verifies
  };
  for (bool prehashed : {false, true}) {
    SCOPED_TRACE(prehashed ? "ED" : "Ed");
    // The "other form's digest" case passes the digest as if it were the data and takes the
    // opposite tag. With prehashed true, it makes a correct signature of the digest but labels it
    // "Ed", so the verifier checks it against the raw data and must refuse it.
    const std::vector<Case> cases = {
        {"valid", key.signature_file(data, prehashed, "timestamp:1 file:app"), data, ""},
        {"valid, base64 of the file",
         ms::base64_encode(bytes_of(key.signature_file(data, prehashed, "c"))), data, ""},
        {"tampered data", key.signature_file(data, prehashed, "c"), tampered,
         "The update package signature is invalid"},
        {"other form's digest", key.signature_file(blake2b512(data), !prehashed, "c"), data,
         "The update package signature is invalid"},
        {"same key id, other key", same_id_other_key.signature_file(data, prehashed, "c"), data,
         "The update package signature is invalid"},
        {"other key id", other.signature_file(data, prehashed, "c"), data,
         "The update signature was made with key 0807060504030201, not with the trusted key "
         "8D5A3F214B9C6E07"},
        {"trusted comment changed",
         key.signature_file(data, prehashed, "timestamp:2 file:app", "timestamp:1 file:app"), data,
         "The trusted comment signature of the update is invalid"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      ms::Signature sig = ms::parse_signature(c.sig_file);
      // The flag comes from the tag in the file, so the crossed case reports the opposite form
      // while the others report the loop's.
      EXPECT_EQ(sig.prehashed,
                c.name == std::string("other form's digest") ? !prehashed : prehashed);
      // Success and failure are both checked: if verify returns, the case must expect no error,
      // and if it throws, the text must match. A bad signature that is accepted fails on the first
      // check, and a valid one that is refused fails on the second.
      try {
        ms::verify(pk, sig, c.data);
        EXPECT_EQ(c.error, "");
      } catch (const ms::Error& e) {
        EXPECT_EQ(e.what(), c.error);
      }
    }
  }
}

TEST(Minisign, RejectsMalformedKeysAndSignatures) {
  SigningKey key(kKeyId);
  const std::string good = key.signature_file(bytes_of("x"), true, "c");
  // Rebuilds the good file with one of its four lines exchanged, counted from 0: untrusted
  // comment, signature, trusted comment, second signature. The other lines stay valid, so a
  // refusal can only come from the exchanged one.
  auto replace_line = [&](int index, const std::string& line) {
    std::istringstream in(good);
    std::string out, l;
    for (int i = 0; std::getline(in, l); ++i) out += (i == index ? line : l) + "\n";
    return out;
  };
  // "Ex12345678" has the right length for a tag and a key id, but an unknown tag and no signature
  // after it. The last entry cuts the file at the final "trusted comment", which is the third
  // line, since the first line contains the same words inside "untrusted comment". Only the first
  // two lines remain.
  const std::vector<std::string> bad_signatures = {
      "",
      "not a signature",
      replace_line(0, "comment: x"),
      replace_line(1, "!!!!"),
      replace_line(1, ms::base64_encode(bytes_of("Ex12345678"))),
      replace_line(2, "comment: c"),
      replace_line(3, ms::base64_encode(bytes_of("short"))),
      good.substr(0, good.rfind("trusted comment")),
  };
  for (const auto& s : bad_signatures) {
    SCOPED_TRACE(s);
    EXPECT_THROW(ms::parse_signature(s), ms::Error);
  }
  // "RWQ=" is the base64 of the two letters "Ed", a tag with neither id nor key behind it. The
  // last entry has a complete key line but lacks the comment line, and is still refused.
  const std::vector<std::string> bad_keys = {
      "",
      "@@@",
      ms::base64_encode(bytes_of("RWQ=\n")),
      ms::base64_encode(bytes_of("untrusted comment: k\nRWQ=\n")),
      ms::base64_encode(bytes_of(key.key_file().substr(key.key_file().find('\n') + 1))),
  };
  for (const auto& k : bad_keys) {
    SCOPED_TRACE(k);
    EXPECT_THROW(ms::decode_public_key(k), ms::Error);
  }
  // The key this program is built with is a well-formed minisign key.
  EXPECT_NO_THROW(ms::decode_public_key(kalvix::app::build_config().updater_pubkey));
}

TEST(UpdaterVersions, ComparesSemanticVersions) {
  struct Case {
    const char* a;
    const char* b;
    int expected;  // sign of a <=> b
  };
  // The less obvious rules: build data after "+" doesn't count, a pre-release sorts below its
  // release, numeric parts compare as numbers (beta.2 is below beta.11), more parts win when the
  // rest is equal, and a numeric part sorts below a word.
  const std::vector<Case> cases = {
      {"1.7.3", "1.7.3", 0},
      {"1.7.4", "1.7.3", 1},
      {"1.8.0", "1.7.99", 1},
      {"2.0.0", "1.99.99", 1},
      {"1.10.0", "1.9.0", 1},
      {"v1.7.3", "1.7.3", 0},
      {"1.7.3+build.5", "1.7.3", 0},
      {"1.8.0-beta", "1.8.0", -1},
      {"1.8.0-beta", "1.7.3", 1},
      {"1.8.0-alpha", "1.8.0-beta", -1},
      {"1.8.0-beta.2", "1.8.0-beta.11", -1},
      {"1.8.0-beta.1", "1.8.0-beta", 1},
      {"1.8.0-1", "1.8.0-alpha", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    auto a = SemVer::parse(c.a);
    auto b = SemVer::parse(c.b);
    ASSERT_TRUE(a && b);
    // An ordering can only be compared with a literal 0, so it is turned into -1, 0 or 1 to match
    // the table.
    auto cmp = *a <=> *b;
    EXPECT_EQ(cmp < 0 ? -1 : (cmp > 0 ? 1 : 0), c.expected);
  }
  // These cover too few or too many numbers, a leading zero, words or a minus sign in place of
  // numbers, empty pre-release or build parts, and a leading space. The parser must give no value
  // for them instead of a best guess.
  for (const char* bad : {"", "1.7", "1.7.3.1", "1.07.3", "a.b.c", "1.7.3-", "1.7.3-beta..1",
                          "1.7.3+", " 1.7.3", "1.7.-3"}) {
    EXPECT_FALSE(SemVer::parse(bad)) << bad;
  }
}

// ---------------------------------------------------------------------------------------------
// End to end through the host operations

// The update server: a manifest and a package on 127.0.0.1.
class UpdateServer {
 public:
  // The handlers run on the server's own threads while the test changes the manifest and package,
  // so shared fields are read and written under mu_. The routes are registered before the
  // listening thread starts.
  UpdateServer() {
    server_.Get("/kalvix-lite/stable/latest.json",
                [this](const httplib::Request&, httplib::Response& res) {
                  std::lock_guard lock(mu_);
                  if (manifest_status_ != 200) {
                    res.status = manifest_status_;
                    return;
                  }
                  res.set_content(manifest_, "application/json");
                });
    server_.Get("/pkg", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mu_);
      ++package_requests_;
      res.set_content(text_of(package_), "application/octet-stream");
    });
    // No content length, and held back until the test releases it.
    server_.Get("/pkg-chunked", [this](const httplib::Request&, httplib::Response& res) {
      // The content provider runs after this handler has returned, so it gets its own copy of the
      // body, taken under the lock. A later set_package can't change a response that is already
      // under way.
      std::string body;
      {
        std::lock_guard lock(mu_);
        ++package_requests_;
        body = text_of(package_);
      }
      res.set_chunked_content_provider(
          "application/octet-stream", [this, body](std::size_t, httplib::DataSink& sink) {
            // With the fixture's 200000-byte package, the client gets 100000 bytes and then
            // nothing more until the release. That gives the test a steady point in the middle of
            // a download to look at.
            sink.write(body.data(), body.size() / 2);
            {
              // The wait gives up the lock while it sleeps, so release() and package_requests()
              // can still take it.
              std::unique_lock lock(mu_);
              // Held until the test lets it go (or ends), however slowly a busy machine runs it.
              cv_.wait_for(lock, std::chrono::minutes(2), [this] { return released_; });
            }
            // The rest is computed as size minus half, so an odd size loses no byte: 5 is sent as
            // 2 and then 3.
            sink.write(body.data() + body.size() / 2, body.size() - body.size() / 2);
            sink.done();
            return true;
          });
    });
    // The system picks a free port, so test programs running side by side don't collide. Binding
    // here and not in the thread means port_ is known before url() can be called.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() does nothing until the loop has started: a test that ends quickly on a busy
    // machine would otherwise wait forever in the join.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~UpdateServer() {
    // Must come first: a handler still holding back its second half would otherwise keep the
    // server's threads busy, and the join would wait for its time limit.
    release();
    server_.stop();
    thread_.join();
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::string endpoint() const { return url("/kalvix-lite/stable/latest.json"); }
  void set_manifest(std::string m, int status = 200) {
    std::lock_guard lock(mu_);
    manifest_ = std::move(m);
    manifest_status_ = status;
  }
  void set_package(Bytes p) {
    std::lock_guard lock(mu_);
    package_ = std::move(p);
  }
  int package_requests() {
    std::lock_guard lock(mu_);
    return package_requests_;
  }
  void release() {
    {
      // The flag is set under the lock so that a waiter can't check it, find it false and then
      // miss the notification. It is never set back, so later chunked requests on this server
      // aren't held.
      std::lock_guard lock(mu_);
      released_ = true;
    }
    cv_.notify_all();
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::string manifest_ = "{}";
  int manifest_status_ = 200;
  Bytes package_;
  int package_requests_ = 0;
  bool released_ = false;
};

// A file that can't be opened reads as an empty string, so a program that has vanished fails the
// comparisons below instead of passing unnoticed.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class UpdaterTest : public ::testing::Test {
 protected:
  // Points the updater at the loopback server and at the key made here, in place of the built-in
  // settings. The install target is not set here: each test that needs one sets it, which lets one
  // of them choose a folder that doesn't exist.
  UpdaterTest() : key(kKeyId), updater(app.app().config()) {
    updater.set_endpoint(server.endpoint());
    updater.set_public_key(key.config_key());
    install_dir = app.dir() / "install";
    fs::create_directories(install_dir);
    target = install_dir / "kalvix-lite";
    // The temporary stream closes at the end of this statement, so the file is complete on disk
    // before its mode is changed.
    std::ofstream(target, std::ios::binary) << "old program";
    fs::permissions(target, fs::perms(0755));
    app.host().set_updater(&updater);
    package.resize(200000);
    // The cast keeps the low byte, so the pattern repeats every 256 bytes: index 37 gives 259,
    // stored as 3.
    for (std::size_t i = 0; i < package.size(); ++i) package[i] = static_cast<std::uint8_t>(i * 7);
    server.set_package(package);
  }

  kalvix::app::Answer op(const std::string& name) { return ops.run(app.app(), name, "{}"); }
  // A failed operation is recorded as a test failure and gives a null Json. Null is also the
  // normal answer of some operations, such as a check that finds nothing, so the recorded failure
  // is what tells the two apart.
  Json op_ok(const std::string& name) {
    auto a = op(name);
    EXPECT_TRUE(a.ok) << name << ": " << a.body;
    return a.ok ? Json::parse(a.body) : Json();
  }

  std::string manifest(const std::string& version, const std::string& signature,
                       const std::string& path = "/pkg") {
    // Another platform's entry and the additional "mandatory" field are there on purpose: the
    // updater must pick linux-x86_64 and hand the unknown field through in rawJson.
    Json m = {{"version", version},
              {"notes", "Faster billing"},
              {"pub_date", "2026-12-01T10:00:00Z"},
              {"platforms",
               {{"darwin-aarch64", {{"signature", "x"}, {"url", "https://example.invalid/a"}}},
                {"linux-x86_64", {{"signature", signature}, {"url", server.url(path)}}}}},
              {"mandatory", true}};
    return m.dump();
  }
  void serve_signed(const std::string& version, bool prehashed, const std::string& path = "/pkg") {
    // The signature is always made over the fixture's package, not over what the server currently
    // holds. The manifest carries the whole signature file as base64, which keeps its line breaks
    // out of the JSON.
    std::string sig = key.signature_file(package, prehashed, "timestamp:1 file:kalvix-lite");
    server.set_manifest(manifest(version, ms::base64_encode(bytes_of(sig)), path));
  }
  // Files in the install folder besides the program itself (staging leftovers).
  std::vector<std::string> strays() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(install_dir)) {
      if (e.path() != target) out.push_back(e.path().filename().string());
    }
    return out;
  }

  // Members are built in this order and destroyed in reverse. The updater needs the app's
  // configuration to be built, and it is destroyed while the server is still running.
  kalvix::testing::TestApp app;
  UpdateServer server;
  SigningKey key;
  Updater updater;
  kalvix::platform::HostOps ops = kalvix::platform::default_host_ops();
  fs::path install_dir;
  fs::path target;
  Bytes package;
};

TEST_F(UpdaterTest, InstallsAVerifiedPackageInBothSignatureForms) {
  for (bool prehashed : {false, true}) {
    SCOPED_TRACE(prehashed ? "prehashed" : "legacy");
    // The second round starts with the package from the first one installed, so the old program is
    // put back to make the replacement visible again.
    std::ofstream(target, std::ios::binary | std::ios::trunc) << "old program";
    updater.set_install_target(target);
    serve_signed("1.8.0", prehashed);

    Json found = op_ok("update_check");
    EXPECT_EQ(found["version"], "1.8.0");
    EXPECT_EQ(found["currentVersion"], "1.7.3");
    EXPECT_EQ(found["notes"], "Faster billing");
    EXPECT_EQ(found["pubDate"], "2026-12-01T10:00:00Z");
    EXPECT_EQ(found["rawJson"]["mandatory"], true);

    EXPECT_EQ(op_ok("update_download"), Json(nullptr));
    // The download operation only starts the work and answers null, so the final state can be read
    // only after this wait.
    updater.wait_for_download();
    Json progress = op_ok("update_progress");
    // The total is known here because /pkg is sent with a content length. The chunked test below
    // expects null instead.
    EXPECT_EQ(progress.dump(), Json({{"state", "ready"},
                                     {"downloaded", package.size()},
                                     {"total", package.size()},
                                     {"error", nullptr}})
                                   .dump());
    EXPECT_EQ(read_file(target), "old program") << "nothing is replaced before install";

    EXPECT_EQ(op_ok("update_install"), Json(nullptr));
    EXPECT_EQ(read_file(target), text_of(package));
    EXPECT_TRUE((fs::status(target).permissions() & fs::perms::owner_exec) != fs::perms::none);
    EXPECT_TRUE(strays().empty());
    // Installing clears the finished download, and with it the "ready" state.
    EXPECT_EQ(op_ok("update_progress")["state"], "idle");
    // The package was used up: a second install needs a new download.
    auto again = op("update_install");
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.body, "No verified update is ready to install");
  }
}

TEST_F(UpdaterTest, OneDownloadAtATimeWithUnknownLength) {
  updater.set_install_target(target);
  // A pre-release of a higher version counts as newer: 2.0.0-rc.1 is below 2.0.0 but above the
  // running 1.7.3.
  serve_signed("2.0.0-rc.1", true, "/pkg-chunked");
  ASSERT_FALSE(op_ok("update_check").is_null());
  op_ok("update_download");
  op_ok("update_download");  // a second press while the first runs
  Json progress;
  // The first half arrives whenever a busy machine gets to it; the rest waits for the release.
  for (auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
       std::chrono::steady_clock::now() < until;) {
    // Polls until the first bytes are counted. The server still holds the second half at that
    // point, so the state can't yet have moved on to "ready".
    progress = op_ok("update_progress");
    if (progress["downloaded"].get<std::uint64_t>() > 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(progress["state"], "downloading");
  EXPECT_EQ(progress["total"], nullptr);
  EXPECT_EQ(progress["error"], nullptr);
  server.release();
  updater.wait_for_download();
  progress = op_ok("update_progress");
  EXPECT_EQ(progress["state"], "ready");
  EXPECT_EQ(progress["downloaded"], package.size());
  EXPECT_EQ(progress["total"], nullptr);
  // The server counts a request when it arrives, so a count of 1 shows that the second press
  // started no transfer of its own.
  EXPECT_EQ(server.package_requests(), 1);
}

TEST_F(UpdaterTest, RefusesPackagesThatDoNotVerify) {
  SigningKey other(kOtherKeyId);
  SigningKey same_id(kKeyId);
  Bytes tampered = package;
  // One changed bit in the middle keeps the size at 200000, so only the signature check can notice
  // it.
  tampered[12345] ^= 0x40;
  struct Case {
    const char* name;
    Bytes served;
    std::string signature;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"tampered package", tampered, key.signature_file(package, true, "c"),
       "The update package signature is invalid"},
      {"tampered package, legacy", tampered, key.signature_file(package, false, "c"),
       "The update package signature is invalid"},
      {"signed by another key with the same id", package,
       same_id.signature_file(package, true, "c"), "The update package signature is invalid"},
      {"signed by another key", package, other.signature_file(package, true, "c"),
       "The update signature was made with key 0807060504030201, not with the trusted key "
       "8D5A3F214B9C6E07"},
      {"trusted comment swapped", package,
       key.signature_file(package, true, "timestamp:9 file:evil", "c"),
       "The trusted comment signature of the update is invalid"},
      {"garbage signature", package, "bm90IGEgc2lnbmF0dXJl",
       "The update signature is not a minisign signature"},
  };
  updater.set_install_target(target);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The served bytes and the signature are set separately, so each case can pair a package with
    // a signature that doesn't belong to it.
    server.set_package(c.served);
    server.set_manifest(manifest("1.8.0", ms::base64_encode(bytes_of(c.signature))));
    ASSERT_FALSE(op_ok("update_check").is_null());
    op_ok("update_download");
    updater.wait_for_download();
    Json progress = op_ok("update_progress");
    // A package that fails verification shows up in the progress, not in the answer to
    // update_download, which still succeeds.
    EXPECT_EQ(progress["state"], "error");
    EXPECT_EQ(progress["error"], c.error);
    // The page's friendly message keys on this word.
    EXPECT_NE(progress["error"].get<std::string>().find("signature"), std::string::npos);
    auto install = op("update_install");
    EXPECT_FALSE(install.ok);
    EXPECT_EQ(install.body, "No verified update is ready to install");
    EXPECT_EQ(read_file(target), "old program");
    EXPECT_TRUE(strays().empty());
  }
}

TEST_F(UpdaterTest, OffersOnlyNewerVersions) {
  // "v1.7.3" equals the running version and "1.7.3-beta" is below it, so neither is an update,
  // although both texts differ from "1.7.3".
  for (const char* version : {"1.7.3", "1.7.2", "v1.7.3", "1.7.3-beta", "0.9.9"}) {
    SCOPED_TRACE(version);
    serve_signed(version, true);
    EXPECT_EQ(op_ok("update_check"), Json(nullptr));
    op_ok("update_download");
    updater.wait_for_download();
    Json progress = op_ok("update_progress");
    EXPECT_EQ(progress["state"], "error");
    EXPECT_EQ(progress["error"], "No update is available to download. Check for updates first.");
    // The count isn't reset between rounds, so zero means that no round so far has asked for the
    // package.
    EXPECT_EQ(server.package_requests(), 0);
  }
  EXPECT_EQ(read_file(target), "old program");
}

TEST_F(UpdaterTest, CheckFailuresAnswerWithText) {
  // Nothing listens on port 1: the connection is refused.
  const std::string closed = "http://127.0.0.1:1/kalvix-lite/stable/latest.json";
  struct Case {
    const char* name;
    std::string endpoint;
    std::string manifest;
    int status;
    // Only the start of the message is compared, because some texts go on with details such as the
    // address or the reason the connection failed.
    std::string error_prefix;
  };
  Json no_platform = {{"version", "1.8.0"}, {"platforms", {{"darwin-aarch64", {}}}}};
  Json no_sig = {{"version", "1.8.0"},
                 {"platforms", {{"linux-x86_64", {{"url", "https://x.invalid/p"}}}}}};
  Json bad_version = {
      {"version", "next"},
      {"platforms", {{"linux-x86_64", {{"url", "https://x.invalid/p"}, {"signature", "s"}}}}}};
  const std::vector<Case> cases = {
      {"plain http to another host", "http://updates.example.com/kalvix-lite/stable/latest.json",
       "", 200, "Updates must be downloaded over HTTPS: "},
      {"refused connection", closed, "", 200, "Network error during the update check: "},
      {"server error", server.endpoint(), "", 404,
       "The update server answered the update check with HTTP status 404"},
      {"not json", server.endpoint(), "<html>", 200, "The update manifest is not a JSON object"},
      {"no package for this platform", server.endpoint(), no_platform.dump(), 200,
       "The update manifest has no package for linux-x86_64"},
      {"no signature", server.endpoint(), no_sig.dump(), 200,
       "The update manifest gives no signature for linux-x86_64"},
      {"bad version", server.endpoint(), bad_version.dump(), 200,
       "The update version 'next' is not a semantic version"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    updater.set_endpoint(c.endpoint);
    server.set_manifest(c.manifest, c.status);
    auto a = op("update_check");
    EXPECT_FALSE(a.ok);
    // Searching backwards from position 0 can only match at the very start, so this is a "starts
    // with" test.
    EXPECT_EQ(a.body.rfind(c.error_prefix, 0), 0u) << a.body;
  }
}

TEST_F(UpdaterTest, PackageUrlsMustBeHttpsToo) {
  updater.set_install_target(target);
  Json m = {{"version", "1.8.0"},
            {"platforms",
             {{"linux-x86_64",
               {{"url", "http://downloads.example.com/kalvix-lite"},
                {"signature", key.signature_file(package, true, "c")}}}}}};
  server.set_manifest(m.dump());
  // The check itself succeeds, since the manifest comes from the loopback server. The package's
  // address is refused only when the download begins.
  ASSERT_FALSE(op_ok("update_check").is_null());
  op_ok("update_download");
  updater.wait_for_download();
  Json progress = op_ok("update_progress");
  EXPECT_EQ(progress["state"], "error");
  EXPECT_EQ(progress["error"],
            "Updates must be downloaded over HTTPS: http://downloads.example.com/kalvix-lite");
}

TEST_F(UpdaterTest, FailedInstallLeavesTheProgramInPlace) {
  serve_signed("1.8.0", false);
  ASSERT_FALSE(op_ok("update_check").is_null());
  op_ok("update_download");
  updater.wait_for_download();
  ASSERT_EQ(op_ok("update_progress")["state"], "ready");
  // The target is moved after the download is verified, so the failure comes from the install step
  // alone. The new file is first created in the target's folder, and this folder doesn't exist.
  updater.set_install_target(install_dir / "missing-folder" / "kalvix-lite");
  auto a = op("update_install");
  EXPECT_FALSE(a.ok);
  EXPECT_NE(a.body.find("Could not create a file in"), std::string::npos) << a.body;
  Json progress = op_ok("update_progress");
  EXPECT_EQ(progress["state"], "error");
  // The failure is reported twice with the same text, as the operation's answer and as the
  // progress error.
  EXPECT_EQ(progress["error"], a.body);
  EXPECT_EQ(read_file(target), "old program");
}

// The download waits in the system's temporary folder, which other users may write (here one
// without the sticky bit). Whatever another program puts at its name once it is verified (a file
// of other bytes, a pipe), the install reads the download it holds: the program becomes the
// bytes that carry the signature, and nothing waits on the pipe.
TEST_F(UpdaterTest, InstallsTheBytesItVerifiedWhateverIsPutAtTheDownloadsName) {
  const fs::path shared = app.dir() / "shared tmp";
  fs::create_directories(shared);
  ::chmod(shared.c_str(), 0777);
  const char* before = std::getenv("TMPDIR");
  // The text is copied because setenv may invalidate the pointer that getenv returned. Afterwards
  // `before` only tells whether the variable was set at all.
  const std::string kept = before ? before : "";
  ::setenv("TMPDIR", shared.c_str(), 1);
  struct Case {
    std::string what;
    // Returns nothing, which the ASSERT_EQ in the pipe case requires. A failure there leaves only
    // the lambda, not the test.
    std::function<void(const fs::path&)> make;
  };
  const std::vector<Case> cases = {
      {"a file of other bytes",
       [](const fs::path& p) { std::ofstream(p, std::ios::binary) << "another program"; }},
      {"a pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0); }},
  };
  updater.set_install_target(target);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(target, std::ios::binary | std::ios::trunc) << "old program";
    serve_signed("1.8.0", true);
    ASSERT_FALSE(op_ok("update_check").is_null());
    op_ok("update_download");
    updater.wait_for_download();
    ASSERT_EQ(op_ok("update_progress")["state"], "ready");
    fs::path download;
    // The full name of the download isn't known here, so it is found by its prefix. The removal at
    // the end of each round keeps the last round's file from being found again.
    for (const auto& e : fs::directory_iterator(shared)) {
      if (e.path().filename().string().rfind("kalvix-lite-update-", 0) == 0) download = e.path();
    }
    ASSERT_FALSE(download.empty());
    // The replacement is made under another name and then renamed over the download. Writing
    // straight to the download's name would change the very file the updater holds, and mkfifo
    // would fail on a name that exists.
    c.make(shared / "swap");
    fs::rename(shared / "swap", download);
    // Opening a pipe for reading blocks until someone opens it for writing, so the install runs on
    // another thread with a time limit.
    auto installed = std::async(std::launch::async, [&] { return op("update_install"); });
    if (installed.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
      std::fprintf(stdout, "FAILED: the install waits on %s at the download's name\n",
                   c.what.c_str());
      std::fflush(stdout);
      // A normal return would destroy the future, and one made by std::async waits there for its
      // thread, so the test would hang after all. _Exit skips destructors, and it needn't flush
      // streams either, hence the flush before it.
      std::_Exit(1);
    }
    const kalvix::app::Answer answer = installed.get();
    EXPECT_TRUE(answer.ok) << answer.body;
    EXPECT_EQ(read_file(target), text_of(package));
    EXPECT_TRUE(strays().empty());
    // The other program's file is its own: left where it put it.
    EXPECT_TRUE(fs::exists(fs::symlink_status(download)));
    fs::remove(download);
  }
  // The environment belongs to the whole process, so later tests would otherwise use this folder
  // too. A variable that was not set is removed, not left empty.
  if (before) {
    ::setenv("TMPDIR", kept.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

TEST(UpdateHostOps, WithoutAnUpdater) {
  kalvix::testing::TestApp app;
  auto ops = kalvix::platform::default_host_ops();
  auto check = ops.run(app.app(), "update_check", "{}");
  EXPECT_FALSE(check.ok);
  EXPECT_EQ(check.body, "Updates are not available in this build");
  // Progress still answers without an updater, with the same idle state as before any download,
  // while a check is an error. The comparison is on the exact text, so the order of the fields
  // counts too.
  auto progress = ops.run(app.app(), "update_progress", "{}");
  ASSERT_TRUE(progress.ok);
  EXPECT_EQ(progress.body, R"({"state":"idle","downloaded":0,"total":null,"error":null})");
}

}  // namespace

// Without libcurl an update check says the library could not be loaded and why, not a network
// error that the update dialog would show as an unreachable server.
TEST(UpdaterLibrary, AMissingLibraryIsSaidAsSuch) {
  // The library name doesn't exist, so loading gives null and fills `why` with the loader's own
  // message. The error text is then built directly from it, without an updater or a server.
  std::string why;
  ASSERT_EQ(kalvix::support::load_curl_library("libkalvix-absent-curl.so.4", &why), nullptr);
  std::string text = kalvix::platform::library_missing_error("update check", why).what();
  EXPECT_EQ(text,
            "The update check could not start. The libcurl library could not be loaded: "
            "libkalvix-absent-curl.so.4: cannot open shared object file: No such file or "
            "directory");
  // None of the words that the dialog takes for an unreachable server.
  std::string lower = text;
  // The words are searched in lower case, so a capital letter can't hide one. The cast to unsigned
  // char is needed because tolower is undefined for negative values.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* word : {"network", "dns", "timed out", "timeout", "connect"}) {
    EXPECT_EQ(lower.find(word), std::string::npos) << word;
  }
}
