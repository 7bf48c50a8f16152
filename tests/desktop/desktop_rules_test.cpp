// The desktop window's rules that need no display: which origins may use the bridge, what a
// bridge message must carry, how answers are written back into the page, and how a page's
// @page rule becomes paper, and which file a print to a file writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/gtk/bridge_protocol.h"
#include "platform/gtk/downloads.h"
#include "platform/gtk/page_layout.h"
#include "platform/gtk/print_output.h"

namespace kalvix::platform::gtk {
namespace {

TEST(BridgeOrigin, OnlyTheAppAndTheDevServerInDevBuilds) {
  struct Case {
    const char* url;
    bool release;
    bool dev;
  };
  const Case cases[] = {
      {"kalvix://app/index.html", true, true},
      {"KALVIX://APP/assets/x.js", true, true},
      {"kalvix://app", true, true},
      {"kalvix://app.evil/index.html", false, false},
      {"kalvix://evil/index.html", false, false},
      {"kalvix://app@evil/index.html", false, false},
      {"http://localhost:1420/", false, true},
      {"http://localhost:1421/", false, false},
      {"https://localhost:1420/", false, false},
      {"http://localhost:1420@evil.example/", false, false},
      {"https://example.com/", false, false},
      {"about:blank", false, false},
      {"blob:kalvix://app/1234", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_app_url(c.url, false), c.release) << c.url;
    EXPECT_EQ(is_app_url(c.url, true), c.dev) << c.url;
  }
  EXPECT_EQ(origin_of("https://Example.COM:443/a?b#c"), "https://example.com");
  EXPECT_EQ(origin_of("http://example.com:80"), "http://example.com");
  EXPECT_EQ(origin_of("data:text/html,hi"), std::nullopt);
}

TEST(Downloads, TheSaveDialogStartsInDownloadsOrTheDesktop) {
  namespace fs = std::filesystem;
  fs::path home = fs::temp_directory_path() / ("kalvix-downloads-" + std::to_string(::getpid()));
  fs::remove_all(home);
  fs::create_directories(home);
  fs::path downloads = home / "Telechargements", desktop = home / "Bureau";
  // Nothing exists but the home folder.
  EXPECT_EQ(download_start_folder({downloads, desktop}, home), home);
  fs::create_directories(desktop);
  EXPECT_EQ(download_start_folder({downloads, desktop}, home), desktop);
  fs::create_directories(downloads);
  EXPECT_EQ(download_start_folder({downloads, desktop}, home), downloads);
  // The desktop's user folders unknown: the usual names under the home folder.
  fs::create_directories(home / "Downloads");
  EXPECT_EQ(download_start_folder({std::nullopt, std::nullopt}, home), home / "Downloads");
  EXPECT_EQ(download_start_folder({std::nullopt}, std::nullopt), fs::path());
  fs::remove_all(home);
}

TEST(Downloads, ThePagesFileNameBecomesOnePlainName) {
  const std::pair<const char*, const char*> cases[] = {
      {"form25c_2026-03-01_to_2026-03-31.csv", "form25c_2026-03-01_to_2026-03-31.csv"},
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"C:\\Users\\x\\report.csv", "report.csv"},
      {"line\nbreak\t.csv", "linebreak.csv"},
      {"  spaced name.csv  ", "spaced name.csv"},
      {"..", "download"},
      {"", "download"},
      {"செல்வி.csv", "செல்வி.csv"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(safe_download_name(in), want) << in;
  EXPECT_EQ(download_extension("form25c_all.csv"), "csv");
  EXPECT_EQ(download_extension("archive.tar.gz"), "gz");
  EXPECT_EQ(download_extension("noext"), "");
  EXPECT_EQ(download_extension("odd.c*v"), "");
}

TEST(Downloads, OnlyTheAppsOwnPagesDownload) {
  EXPECT_TRUE(is_app_download("blob:kalvix://app/6f1c", false));
  EXPECT_TRUE(is_app_download("kalvix://app/assets/manual.pdf", false));
  EXPECT_FALSE(is_app_download("blob:https://example.com/6f1c", false));
  EXPECT_FALSE(is_app_download("https://example.com/file.csv", false));
  EXPECT_FALSE(is_app_download("data:text/csv,a,b", false));
  EXPECT_FALSE(is_app_download("blob:http://localhost:1420/6f1c", false));
  EXPECT_TRUE(is_app_download("blob:http://localhost:1420/6f1c", true));
}

TEST(BridgeOrigin, OpenerTakesOnlyHttps) {
  EXPECT_TRUE(is_https_url("https://kalvix.example.com/terms"));
  EXPECT_TRUE(is_https_url("HTTPS://example.com"));
  for (const char* url : {"http://example.com/", "file:///etc/passwd", "https://", "https:/x",
                          "javascript:alert(1)", "mailto:a@b.c", "ftp://example.com/"}) {
    EXPECT_FALSE(is_https_url(url)) << url;
  }
}

TEST(BridgeMessage, NeedsTheTokenAndAWellFormedRequest) {
  const std::string token = "0123456789abcdef";
  auto msg = [&](nlohmann::json j) { return j.dump(); };
  nlohmann::json good = {{"token", token},
                         {"id", "x:1"},
                         {"kind", "invoke"},
                         {"name", "get_enabled_modules"},
                         {"args", {{"moduleName", "lab"}}}};

  auto req = parse_bridge_message(msg(good), token);
  ASSERT_TRUE(req);
  EXPECT_EQ(req->id, "x:1");
  EXPECT_EQ(req->kind, RequestKind::kInvoke);
  EXPECT_EQ(req->name, "get_enabled_modules");
  EXPECT_EQ(req->args_json, R"({"moduleName":"lab"})");

  auto host = good;
  host["kind"] = "host";
  host.erase("args");
  req = parse_bridge_message(msg(host), token);
  ASSERT_TRUE(req);
  EXPECT_EQ(req->kind, RequestKind::kHost);
  EXPECT_EQ(req->args_json, "{}");

  auto without = [&](const char* key) {
    auto j = good;
    j.erase(key);
    return msg(j);
  };
  auto with = [&](const char* key, nlohmann::json v) {
    auto j = good;
    j[key] = std::move(v);
    return msg(j);
  };
  for (const std::string& bad :
       {without("token"), with("token", "0123456789abcdeF"), with("token", token + "0"),
        with("token", ""), with("token", 7), without("id"), with("id", ""), with("id", 1),
        with("kind", "eval"), without("name"), with("name", nullptr), std::string("not json"),
        std::string("[1,2]")}) {
    EXPECT_FALSE(parse_bridge_message(bad, token)) << bad;
  }
  // No token configured: nothing gets through.
  EXPECT_FALSE(parse_bridge_message(msg(with("token", "")), ""));
}

// Arguments nested far too deep are never built (writing them out again would recurse once per
// level); the request still carries its id, so the page gets the registry's refusal.
TEST(BridgeMessage, DeeplyNestedArgumentsAreAnsweredWithARefusal) {
  const std::string token = "0123456789abcdef";
  for (int depth : {65, 100000}) {
    std::string deep = std::string(depth, '[') + std::string(depth, ']');
    std::string text = R"({"token":")" + token + R"(","id":"x:2","kind":"invoke",)" +
                       R"("name":"enable_additional_module","args":{"module":)" + deep + "}}";
    auto req = parse_bridge_message(text, token);
    ASSERT_TRUE(req) << depth;
    EXPECT_EQ(req->id, "x:2");
    ASSERT_TRUE(req->refusal);
    EXPECT_EQ(*req->refusal,
              "invalid args for command `enable_additional_module`: nested deeper than 64 levels");
    // Without the token the depth changes nothing: refused as before.
    EXPECT_FALSE(parse_bridge_message(text, "fedcba9876543210"));
  }
  std::string fine =
      R"({"token":")" + token + R"(","id":"x:3","kind":"invoke","name":"n","args":{"a":[[[1]]]}})";
  auto req = parse_bridge_message(fine, token);
  ASSERT_TRUE(req);
  EXPECT_FALSE(req->refusal);
  EXPECT_EQ(req->args_json, R"({"a":[[[1]]]})");
}

TEST(BridgeAnswer, TextsGoBackAsSafeStringLiterals) {
  std::string ok = settle_script("a:1", app::Answer{true, R"({"x":"</script>"})"});
  EXPECT_EQ(
      ok,
      R"(window.__kalvixBridgeSettle && window.__kalvixBridgeSettle("a:1", true, "{\"x\":\"</script>\"}");)");

  // Quotes, line breaks, the JS line separators and non-ASCII text stay inside the literal.
  std::string text = "Command \"x\"\n\u2028 not found — é');alert(1);//";
  std::string err = settle_script("a:2", app::Answer{false, text});
  const std::string prefix =
      R"(window.__kalvixBridgeSettle && window.__kalvixBridgeSettle("a:2", false, )";
  ASSERT_EQ(err.rfind(prefix, 0), 0u);
  std::string literal = err.substr(prefix.size(), err.size() - prefix.size() - 2);
  EXPECT_EQ(err.substr(err.size() - 2), ");");
  for (unsigned char c : literal) EXPECT_LT(c, 0x80) << literal;
  EXPECT_EQ(literal.find('\n'), std::string::npos);
  EXPECT_EQ(nlohmann::json::parse(literal).get<std::string>(), text);

  // Broken UTF-8 from a failing call does not stop the answer.
  EXPECT_NO_THROW(settle_script("a:3", app::Answer{false, std::string("bad \xff byte")}));

  EXPECT_EQ(random_token().size(), 48u);
  EXPECT_NE(random_token(), random_token());
}

TEST(PageLayout, LengthsInMillimetres) {
  struct Case {
    const char* text;
    std::optional<double> mm;
  };
  const Case cases[] = {
      {"80mm", 80},          {"2.5cm", 25},          {"1in", 25.4},       {"72pt", 25.4},
      {"96px", 25.4},        {"6pc", 25.4},          {"4Q", 1},           {"0", 0},
      {" 3MM ", 3},          {"-1mm", std::nullopt}, {"3", std::nullopt}, {"mm", std::nullopt},
      {"10%", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = css_length_mm(c.text);
    ASSERT_EQ(got.has_value(), c.mm.has_value()) << c.text;
    if (got) {
      EXPECT_NEAR(*got, *c.mm, 1e-9) << c.text;
    }
  }
}

TEST(PageLayout, TheSizesThePrintEngineWrites) {
  struct Case {
    const char* size;
    const char* margin;
    std::optional<double> width, height;
    const char* paper;  // "" for none
    bool landscape;
    std::optional<double> top, right, bottom, left;
  };
  const Case cases[] = {
      {"80mm auto", "3mm 2mm", 80, std::nullopt, "", false, 3, 2, 3, 2},
      {"58mm auto", "3mm 2mm", 58, std::nullopt, "", false, 3, 2, 3, 2},
      {"80mm 40mm", "3mm 2mm", 80, 40, "", false, 3, 2, 3, 2},
      {"A4 portrait", "12mm", 210, 297, "iso_a4", false, 12, 12, 12, 12},
      {"A4 landscape", "24mm 12mm 18mm 12mm", 210, 297, "iso_a4", true, 24, 12, 18, 12},
      {"Letter portrait", "12mm", 215.9, 279.4, "na_letter", false, 12, 12, 12, 12},
      {"legal", "", 215.9, 355.6, "na_legal", false, std::nullopt, {}, {}, {}},
      {"216mm auto", "6mm 4mm", 216, std::nullopt, "", false, 6, 4, 6, 4},
      {"355mm auto", "24mm 4mm 18mm 4mm", 355, std::nullopt, "", false, 24, 4, 18, 4},
      {"landscape", "1mm 2mm 3mm", std::nullopt, std::nullopt, "", true, 1, 2, 3, 2},
      {"100mm", "", 100, 100, "", false, std::nullopt, {}, {}, {}},
      {"", "", std::nullopt, std::nullopt, "", false, std::nullopt, {}, {}, {}},
      {"auto", "", std::nullopt, std::nullopt, "", false, std::nullopt, {}, {}, {}},
      // Unreadable rules fall back to the printer's paper and margins.
      {"A4 80mm", "auto", std::nullopt, std::nullopt, "", false, std::nullopt, {}, {}, {}},
      {"huge",
       "1mm 2mm 3mm 4mm 5mm",
       std::nullopt,
       std::nullopt,
       "",
       false,
       std::nullopt,
       {},
       {},
       {}},
      {"80mm 40mm 20mm", "", std::nullopt, std::nullopt, "", false, std::nullopt, {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.size) + " / " + c.margin);
    PageLayout l = parse_page_layout(c.size, c.margin);
    EXPECT_EQ(l.width_mm, c.width);
    EXPECT_EQ(l.height_mm, c.height);
    EXPECT_EQ(l.paper_name.value_or(""), c.paper);
    EXPECT_EQ(l.landscape, c.landscape);
    ASSERT_EQ(l.margins_mm.has_value(), c.top.has_value());
    if (l.margins_mm) {
      EXPECT_EQ((*l.margins_mm)[0], *c.top);
      EXPECT_EQ((*l.margins_mm)[1], *c.right);
      EXPECT_EQ((*l.margins_mm)[2], *c.bottom);
      EXPECT_EQ((*l.margins_mm)[3], *c.left);
    }
  }
}

TEST(PageLayout, RollLengthFollowsTheContent) {
  PageLayout roll = parse_page_layout("80mm auto", "3mm 2mm");
  double h = auto_page_height_mm(100, roll);
  EXPECT_GE(h, 100 + 6);  // never shorter than the content and its margins
  EXPECT_LT(h, 100 * 1.5 + 6);
  EXPECT_EQ(auto_page_height_mm(0, roll), 20);  // an empty page is still a page
  EXPECT_EQ(auto_page_height_mm(1e9, roll), 5000);
  EXPECT_EQ(auto_page_height_mm(std::nan(""), roll), 20);
  EXPECT_GT(auto_page_height_mm(200, roll), auto_page_height_mm(100, roll));
}

TEST(PrintOutput, TheFileAPrintWritesIsTheOneGtksFilePrinterWrites) {
  struct Case {
    PrintOutput out;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      // A printer that prints on paper writes no file, whatever stale URI the settings hold.
      {{false, "file:///home/a/kalvix-lite.db", "", "", "", "/docs"}, std::nullopt},
      {{true, "file:///home/a/bill.pdf", "", "", "", "/docs"}, "/home/a/bill.pdf"},
      // Escapes decoded, a host name ignored and a fragment dropped, as GIO opens it.
      {{true, "file:///home/a/my%20clinic/k%C3%A9.db", "", "", "", "/docs"},
       "/home/a/my clinic/ké.db"},
      {{true, "file://localhost/home/a/bill.pdf", "", "", "", "/docs"}, "/home/a/bill.pdf"},
      {{true, "file:///home/a/bill.pdf#page=2", "", "", "", "/docs"}, "/home/a/bill.pdf"},
      // Not a file on this computer, or no URI GTK could open.
      {{true, "smb://server/share/bill.pdf", "", "", "", "/docs"}, std::nullopt},
      {{true, "bill.pdf", "", "", "", "/docs"}, std::nullopt},
      // No URI: the folder and base name, with the format's extension.
      {{true, "", "/home/a/out", "bill", "ps", "/docs"}, "/home/a/out/bill.ps"},
      {{true, "", "/home/a/out", "bill", "svg", "/docs"}, "/home/a/out/bill.svg"},
      {{true, "", "/home/a/out", "bill", "PS", "/docs"}, "/home/a/out/bill.pdf"},
      {{true, "", "/home/a/out", "", "", "/docs"}, "/home/a/out/output.pdf"},
      {{true, "", "/home/a/out", "../in/bill", "", "/docs"}, "/home/a/out/../in/bill.pdf"},
      {{true, "", "/home/a/out", "/bill", "", "/docs"}, "/home/a/out//bill.pdf"},
      {{true, "", "", "bill", "pdf", "/docs"}, "/docs/bill.pdf"},
      {{true, "", "relative/out", "bill", "pdf", "/docs"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out.uri + " | " + c.out.dir + " | " + c.out.basename);
    std::optional<std::filesystem::path> got = print_output_path(c.out);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(got->string(), *c.want);
    }
  }
}

TEST(PrintOutput, APrintOverTheDatabaseOrItsOwnFilesIsRefused) {
  namespace fs = std::filesystem;
  fs::path root = fs::temp_directory_path() / ("kalvix-print-to-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::path folder = root / "my clinic";
  fs::create_directories(folder / "sub");
  fs::create_directories(root / "elsewhere");
  fs::path db = folder / "kalvix-lite.db";
  std::ofstream(db) << "records";
  std::ofstream(db.string() + "-wal") << "log";
  fs::create_symlink(db, root / "elsewhere" / "linked.pdf");
  auto uri_of = [](const fs::path& p) {
    g_autofree char* uri = g_filename_to_uri(p.c_str(), nullptr, nullptr);
    return std::string(uri ? uri : "");
  };
  const std::string own =
      "That file is Kalvix Lite's own database, which holds every record. Choose another name "
      "or folder.";
  const std::string part =
      "That file is part of Kalvix Lite's own database. Choose another name or folder.";
  const std::string kept =
      "That name is kept for the copy of the database made before a restore. Choose another "
      "name or folder.";
  struct Case {
    const char* name;
    PrintOutput out;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"the database", {true, uri_of(db)}, own},
      {"its write-ahead log", {true, uri_of(db.string() + "-wal")}, part},
      {"its shared memory, not made yet", {true, uri_of(db.string() + "-shm")}, part},
      {"its journal", {true, uri_of(db.string() + "-journal")}, part},
      {"the pre-restore copy's name", {true, uri_of(folder / "kalvix-lite.pre-restore.db")}, kept},
      {"a link to the database", {true, uri_of(root / "elsewhere" / "linked.pdf")}, own},
      {"a .. path to it", {true, uri_of(folder / "sub" / ".." / "kalvix-lite.db")}, own},
      // The URI as a hand would write it: escapes where the dialog's own would not have them.
      {"an escaped URI", {true, "file://" + root.string() + "/my%20clinic/kalvix%2Dlite.db"}, own},
      {"a new file beside it", {true, uri_of(folder / "bill.pdf")}, std::nullopt},
      {"the database, printed on paper", {false, uri_of(db)}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(print_output_refusal(db, c.out), c.want);
  }
  // Without a URI, a folder and base name that come to the database's own name.
  fs::path named_pdf = folder / "records.pdf";
  std::ofstream(named_pdf) << "records";
  EXPECT_EQ(print_output_refusal(named_pdf, {true, "", folder.string(), "records", "pdf"}), own);
  EXPECT_EQ(print_output_refusal(named_pdf, {true, "", folder.string(), "records", "ps"}),
            std::nullopt);
  EXPECT_TRUE(fs::exists(db) && fs::file_size(db) == 7);
  fs::remove_all(root);
}

TEST(PrintOutput, TheSettingsAreReadByGtksOwnKeys) {
  g_autoptr(GtkPrintSettings) settings = gtk_print_settings_new();
  PrintOutput empty = print_output_of(settings, true);
  EXPECT_TRUE(empty.to_file);
  EXPECT_EQ(empty.uri, "");
  EXPECT_TRUE(empty.fallback_dir.is_absolute());
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, "file:///tmp/a.pdf");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_DIR, "/tmp/out");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_BASENAME, "bill");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "ps");
  PrintOutput out = print_output_of(settings, false);
  EXPECT_FALSE(out.to_file);
  EXPECT_EQ(out.uri, "file:///tmp/a.pdf");
  EXPECT_EQ(out.dir, "/tmp/out");
  EXPECT_EQ(out.basename, "bill");
  EXPECT_EQ(out.format, "ps");
  EXPECT_EQ(print_output_of(nullptr, true).uri, "");
}

}  // namespace
}  // namespace kalvix::platform::gtk
