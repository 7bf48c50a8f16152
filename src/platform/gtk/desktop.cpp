// The desktop window: GTK 3 with one WebKitGTK view showing the embedded interface through
// the program's own URI scheme, and the page bridge to the command registry and the host
// services.
#include "platform/gtk/desktop.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/chosen_file.h"
#include "platform/content_policy.h"
#include "platform/gtk/bridge_protocol.h"
#include "platform/gtk/downloads.h"
#include "platform/gtk/gtk_host.h"
#include "platform/gtk/page_scripts.h"
#include "platform/host_ops.h"
#include "platform/ui_assets.h"
#include "support/log.h"

namespace kalvix::platform {

namespace {

using gtk::GtkHost;

// Test hooks, documented in tests/desktop/README.md.
constexpr const char* kSmokeScriptEnv = "KALVIX_SMOKE_SCRIPT";
constexpr const char* kSmokeScreenshotEnv = "KALVIX_SMOKE_SCREENSHOT";

std::string env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// The command line this process was started with, for a relaunch.
std::vector<std::string> own_command_line() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> args;
  std::string arg;
  while (std::getline(in, arg, '\0')) args.push_back(arg);
  return args;
}

// Nothing of this process (database files, listening sockets) may leak into its successor.
void close_on_exec_all() {
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return;
  int own = dirfd(dir);
  while (dirent* entry = readdir(dir)) {
    char* end = nullptr;
    long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd <= 2 || fd == own) continue;
    int flags = fcntl(static_cast<int>(fd), F_GETFD);
    if (flags >= 0) fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
  }
  closedir(dir);
}

// A weak reference to a GObject that may be dropped on any thread.
struct WeakRef {
  explicit WeakRef(gpointer object) { g_weak_ref_init(&ref, object); }
  ~WeakRef() { g_weak_ref_clear(&ref); }
  WeakRef(const WeakRef&) = delete;
  WeakRef& operator=(const WeakRef&) = delete;
  GWeakRef ref;
};

class Desktop {
 public:
  Desktop(const app::Registry& registry, app::AppConfig config, bool dev_server)
      : host_(config),
        app_(host_, registry, config),
        host_ops_(default_host_ops()),
        config_(std::move(config)),
        dev_server_(dev_server),
        token_(gtk::random_token()),
        smoke_script_(env_or_empty(kSmokeScriptEnv)),
        screenshot_path_(env_or_empty(kSmokeScreenshotEnv)) {
    std::error_code ec;
    exe_path_ = std::filesystem::read_symlink("/proc/self/exe", ec);
    host_.set_answers_dialogs(!smoke_script_.empty());
    host_.set_database_path(app_.database_path());
  }

  int run() {
    // The setup hook opens the database before the first command can arrive.
    app_.setup();
    build_window();
    gtk_main();
    host_.shutdown();
    // The copies of the files handed to the page go with the window.
    page_files_.clear();
    if (host_.relaunch_requested()) return relaunch();
    return host_.exit_status();
  }

 private:
  bool smoke() const { return !smoke_script_.empty(); }

  void build_window() {
    WebKitWebsiteDataManager* data_manager = nullptr;
    // Created private by the app before the web view makes its own folders inside it.
    if (auto dir = app_.app_data_dir()) {
      // Local storage lives with the rest of the installation's data and survives restarts.
      std::filesystem::path base = *dir / "webview";
      std::string data_dir = base.string();
      std::string cache_dir = (base / "cache").string();
      data_manager =
          webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                          "base-cache-directory", cache_dir.c_str(), nullptr);
    } else {
      support::log_line("No application data directory; the interface's settings will not be kept");
      data_manager = webkit_website_data_manager_new_ephemeral();
    }
    g_autoptr(WebKitWebContext) context =
        webkit_web_context_new_with_website_data_manager(data_manager);
    g_object_unref(data_manager);

    g_signal_connect(context, "download-started", G_CALLBACK(&Desktop::on_download_started), this);
    webkit_web_context_register_uri_scheme(context, std::string(gtk::kAppScheme).c_str(),
                                           &Desktop::serve_asset, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security,
                                                          std::string(gtk::kAppScheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(
        security, std::string(gtk::kAppScheme).c_str());

    g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
    g_signal_connect(content,
                     (std::string("script-message-received::") + gtk::kBridgeChannel).c_str(),
                     G_CALLBACK(&Desktop::on_bridge_message), this);
    webkit_user_content_manager_register_script_message_handler(content, gtk::kBridgeChannel);
    if (smoke()) {
      g_signal_connect(content,
                       (std::string("script-message-received::") + gtk::kSmokeChannel).c_str(),
                       G_CALLBACK(&Desktop::on_smoke_message), this);
      webkit_user_content_manager_register_script_message_handler(content, gtk::kSmokeChannel);
    }
    // Only the app's own pages receive the bridge (and its token). Script patterns cannot
    // name a port; the bridge itself still checks the development server's exact origin.
    std::string app_pages = std::string(gtk::kAppOrigin) + "/*";
    std::string dev_pages = "http://localhost/*";
    const char* allow[] = {app_pages.c_str(), dev_server_ ? dev_pages.c_str() : nullptr, nullptr};
    std::string script = gtk::bridge_start_script(token_, smoke());
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);

    g_autoptr(WebKitSettings) settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, dev_server_);
    if (smoke()) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                         "user-content-manager", content, "settings", settings,
                                         nullptr));
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&Desktop::on_decide_policy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&Desktop::on_load_changed), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(&Desktop::on_load_failed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&Desktop::on_web_process_gone),
                     this);
    g_signal_connect(view_, "run-file-chooser", G_CALLBACK(&Desktop::on_run_file_chooser), this);
    // The page's own window.print() (the print engine's fallback) also prints at the paper
    // of the page's @page rule.
    g_signal_connect(view_, "print",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPrintOperation*, gpointer self) {
                       auto* d = static_cast<Desktop*>(self);
                       if (auto err = d->host_.print_window(d->config_.window.label)) {
                         support::log("Printing failed: {}", *err);
                       }
                       return gboolean(TRUE);
                     }),
                     this);

    // GTK 3 offers no application menu of its own here, and the interface carries its own
    // navigation, so the window has no menu bar.
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window_, config_.window.title.c_str());
    gtk_window_set_default_size(window_, config_.window.width, config_.window.height);
    gtk_window_set_role(window_, config_.window.label.c_str());
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                       auto* d = static_cast<Desktop*>(self);
                       d->host_.attach(nullptr, nullptr);
                       d->window_ = nullptr;
                       d->view_ = nullptr;
                       d->host_.request_quit(d->host_.exit_status());
                     }),
                     this);
    host_.attach(window_, view_);
    gtk_widget_show_all(GTK_WIDGET(window_));

    std::string start;
#ifndef NDEBUG
    if (dev_server_) start = std::string(gtk::kDevIndexUrl);
#endif
    if (start.empty()) {
      std::string page = config_.window.url.empty() ? "index.html" : config_.window.url;
      start = std::string(gtk::kAppOrigin) + "/" + page;
    }
    webkit_web_view_load_uri(view_, start.c_str());
  }

  // --- the embedded interface ------------------------------------------------------------

  static void serve_asset(WebKitURISchemeRequest* request, gpointer) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    std::string path;
    if (raw_path) {
      g_autofree char* unescaped = g_uri_unescape_string(raw_path, nullptr);
      path = unescaped ? unescaped : "";
    }
    while (!path.empty() && path.front() == '/') path.erase(path.begin());
    if (path.empty()) path = "index.html";

    const std::string_view* body = nullptr;
    std::string served = path;
    if (uri && gtk::is_app_url(uri, false)) {
      body = find_ui_asset(path);
      // A reload on a client-side route asks for a path that is no file: give it the app.
      std::string_view last = std::string_view(path).substr(path.rfind('/') + 1);
      if (!body && last.find('.') == std::string_view::npos) {
        served = "index.html";
        body = find_ui_asset(served);
      }
    }

    static constexpr std::string_view kNotFound = "Not Found";
    std::string_view bytes = body ? *body : kNotFound;
    g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_data(
        bytes.data(), static_cast<gssize>(bytes.size()), nullptr);
    g_autoptr(WebKitURISchemeResponse) response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(bytes.size()));
    std::string mime(body ? mime_type_for(served) : "text/plain; charset=utf-8");
    std::string bare_mime = mime.substr(0, mime.find(';'));
    webkit_uri_scheme_response_set_status(response, body ? 200 : 404, body ? "OK" : "Not Found");
    webkit_uri_scheme_response_set_content_type(response, bare_mime.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", mime.c_str());
    soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
  }

  // --- navigation ------------------------------------------------------------------------

  bool may_load(std::string_view uri) const {
    if (gtk::is_app_url(uri, dev_server_)) return true;
    if (uri == "about:blank" || uri == "about:srcdoc") return true;
    // Files the page makes for download (blob:kalvix://app/...) stay within the app.
    if (uri.starts_with("blob:")) return gtk::is_app_url(uri.substr(5), dev_server_);
    return false;
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self) {
    auto* d = static_cast<Desktop*>(self);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string uri = raw ? raw : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && d->may_load(uri)) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    // Web links the user follows open in the default browser; everything else is dropped.
    if (gtk::is_https_url(uri) && webkit_navigation_action_is_user_gesture(action)) {
      if (auto err = d->host_.open_url(uri)) {
        support::log("Could not open {}: {}", uri, *err);
      }
    } else if (!gtk::is_app_url(uri, d->dev_server_)) {
      support::log("Navigation refused: {}", uri);
    }
    return TRUE;
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* d = static_cast<Desktop*>(self);
    if (event != WEBKIT_LOAD_FINISHED || !d->smoke() || d->smoke_started_) return;
    d->smoke_started_ = true;
    d->run_smoke_script();
  }

  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error,
                                 gpointer self) {
    auto* d = static_cast<Desktop*>(self);
    support::log("Failed to load {}: {}", uri ? uri : "", error ? error->message : "unknown error");
    if (d->smoke()) {
      std::cout << "SMOKE: " << nlohmann::json({{"error", "page did not load"}}).dump()
                << std::endl;
      d->host_.request_quit(1);
    }
    return FALSE;
  }

  static void on_web_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                  gpointer self) {
    auto* d = static_cast<Desktop*>(self);
    support::log("The web view's process ended ({})",
                 reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "terminated");
    if (d->smoke()) d->host_.request_quit(1);
  }

  // --- downloads -------------------------------------------------------------------------
  // A file the page saves the web way (a Blob behind an anchor with `download`, as the Form
  // 25.C export does) is written where the user says in the native save dialog, which starts
  // in the Downloads (or Desktop) folder with the page's file name; cancelling the dialog
  // cancels the download. The chosen place is an app::ChosenFile: its folder is held open from
  // the check on and its temporary file made there; the web view writes the download in a
  // folder of the program's own (ChosenFile::toolkit_path), never by a name in the chosen
  // folder, where another program could put a link, and the whole file is copied into the held
  // one and moved into place when the download ends, never over one of the database's own
  // files. An empty file (the download went nowhere) is refused.

  struct DownloadState {
    std::string name;
    std::string path;     // chosen in the dialog
    std::string refused;  // why the chosen place was refused
    bool cancelled = false;
    bool failed = false;
    std::string error;
    std::unique_ptr<app::ChosenFile> file;
  };

  static DownloadState& download_state(WebKitDownload* download) {
    static const char* kKey = "kalvix-download";
    auto* state = static_cast<DownloadState*>(g_object_get_data(G_OBJECT(download), kKey));
    if (!state) {
      state = new DownloadState();
      g_object_set_data_full(
          G_OBJECT(download), kKey, state,
          +[](gpointer p) { delete static_cast<DownloadState*>(p); });
    }
    return *state;
  }

  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
    auto* d = static_cast<Desktop*>(self);
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* raw = request ? webkit_uri_request_get_uri(request) : nullptr;
    std::string uri = raw ? raw : "";
    if (!gtk::is_app_download(uri, d->dev_server_)) {
      support::log("Download refused: {}", uri);
      download_state(download).cancelled = true;
      webkit_download_cancel(download);
      return;
    }
    g_signal_connect(download, "decide-destination", G_CALLBACK(&Desktop::on_decide_destination),
                     d);
    g_signal_connect(download, "failed", G_CALLBACK(&Desktop::on_download_failed), d);
    g_signal_connect(download, "finished", G_CALLBACK(&Desktop::on_download_finished), d);
  }

  static std::optional<std::filesystem::path> user_folder(GUserDirectory which) {
    const char* dir = g_get_user_special_dir(which);
    if (!dir || !*dir) return std::nullopt;
    return std::filesystem::path(dir);
  }

  static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer self) {
    auto* d = static_cast<Desktop*>(self);
    DownloadState& state = download_state(download);
    state.name = gtk::safe_download_name(suggested ? suggested : "");
    const char* home = g_get_home_dir();
    std::filesystem::path folder = gtk::download_start_folder(
        {user_folder(G_USER_DIRECTORY_DOWNLOAD), user_folder(G_USER_DIRECTORY_DESKTOP)},
        home && *home ? std::optional(std::filesystem::path(home)) : std::nullopt);
    FileDialogOptions opts;
    opts.title = "Save File";
    opts.default_path = folder.empty() ? std::filesystem::path(state.name) : folder / state.name;
    if (std::string ext = gtk::download_extension(state.name); !ext.empty()) {
      std::string label;
      for (char c : ext) label += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      opts.filters.push_back({label, {ext}});
    }
    // Answered later: the download waits until a destination is set or it is cancelled.
    g_object_ref(download);
    d->host_.choose_save_path(opts, [d, download](std::optional<std::string> path) {
      DownloadState& st = download_state(download);
      if (path) {
        st.path = *path;
        // The dialog lets the user pick any file, the database's own included, and would have
        // it replaced: refused, said in a dialog, and nothing written. A folder that cannot
        // take the file fails the download, said as any failure is.
        try {
          const std::filesystem::path target(*path);
          st.file = std::make_unique<app::ChosenFile>(d->app_.database_path(), target,
                                                      app::dialog_file_rules(target));
          st.file->begin();
        } catch (const app::OwnFileRefusal& e) {
          st.file.reset();
          st.refused = e.what();
          d->host_.show_message(st.refused);
        } catch (const std::exception& e) {
          st.file.reset();
          st.failed = true;
          st.error = e.what();
        }
      }
      std::string written;
      if (st.file) {
        try {
          written = st.file->toolkit_path().string();
        } catch (const std::exception& e) {
          st.file.reset();
          st.failed = true;
          st.error = e.what();
        }
      }
      if (st.file) {
        g_autofree char* uri = g_filename_to_uri(written.c_str(), nullptr, nullptr);
        // The folder is the program's own, made for this download; the save dialog has asked
        // before a file of the chosen name is replaced.
        webkit_download_set_allow_overwrite(download, TRUE);
        webkit_download_set_destination(download, uri ? uri : written.c_str());
      } else if (path) {
        webkit_download_cancel(download);
      } else {
        st.cancelled = true;
        webkit_download_cancel(download);
      }
      g_object_unref(download);
    });
    return TRUE;
  }

  static void on_download_failed(WebKitDownload* download, GError* error, gpointer) {
    DownloadState& state = download_state(download);
    if (error &&
        g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
      state.cancelled = true;
      return;
    }
    state.failed = true;
    state.error = error ? error->message : "unknown error";
  }

  static void on_download_finished(WebKitDownload* download, gpointer self) {
    auto* d = static_cast<Desktop*>(self);
    DownloadState& state = download_state(download);
    if (state.file && !state.failed && !state.cancelled) {
      try {
        state.file->commit_written_elsewhere();
      } catch (const std::exception& e) {
        state.failed = true;
        state.error = e.what();
      }
    }
    // Uncommitted, the temporary file goes with it.
    state.file.reset();
    nlohmann::ordered_json report = nlohmann::ordered_json::object();
    if (!state.refused.empty()) {
      report["state"] = "refused";
      report["error"] = state.refused;
    } else if (state.failed) {
      support::log("Download of {} failed: {}", state.name, state.error);
      d->host_.show_message(state.name + " could not be saved to " +
                            (state.path.empty() ? std::string("the chosen folder") : state.path) +
                            ": " + state.error);
      report["state"] = "failed";
      report["error"] = state.error;
    } else if (state.cancelled) {
      report["state"] = "cancelled";
    } else {
      report["state"] = "saved";
      report["path"] = state.path;
    }
    report["name"] = state.name;
    if (d->smoke()) d->report_smoke_download(report);
  }

  // Test runs: the download's outcome on standard output and, for the smoke script, as an
  // event in the page.
  void report_smoke_download(const nlohmann::ordered_json& report) {
    std::string text = report.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::cout << "SMOKE-DOWNLOAD: " << text << std::endl;
    if (!view_) return;
    std::string script =
        "window.dispatchEvent(new CustomEvent('kalvix-smoke-download', "
        "{ detail: " +
        text + " }));";
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  }

  // --- files the page reads ---------------------------------------------------------------

  // A file field of the page (an import's spreadsheet, a signature image): the person chooses in
  // the program's own open dialog, and the page is handed the program's copies of the chosen
  // files, each taken once as a plain file (app::FilesForThePage), never the chosen names, which
  // the page's engine would look at and read again later. Anything else is refused in a dialog,
  // and the field stays as it was.
  static gboolean on_run_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request,
                                      gpointer self) {
    auto* d = static_cast<Desktop*>(self);
    g_object_ref(request);
    d->host_.choose_files_for_page(
        webkit_file_chooser_request_get_select_multiple(request),
        webkit_file_chooser_request_get_mime_types_filter(request),
        [d, request](std::optional<std::vector<std::string>> chosen) {
          if (!chosen || chosen->empty()) {
            d->hand_files_to_page(request, {}, {});
            return;
          }
          // Copied on a thread of its own: a large file, or one on a slow disk, must not hold
          // the window. Detached, as the host operations are: it reaches only this Desktop,
          // which is never destroyed, and answers through the main thread (dropped once the
          // window has closed; the copies go with page_files_ then).
          std::thread([d, request, chosen = std::move(*chosen)] {
            std::vector<std::string> copies;
            std::string refusal;
            try {
              for (const auto& p : d->page_files_.take(
                       std::vector<std::filesystem::path>(chosen.begin(), chosen.end()))) {
                copies.push_back(p.string());
              }
            } catch (const std::exception& e) {
              refusal = e.what();
            }
            d->host_.post_to_main(
                [d, request, copies = std::move(copies), refusal = std::move(refusal)]() mutable {
                  d->hand_files_to_page(request, std::move(copies), refusal);
                });
          }).detach();
        });
    return TRUE;
  }

  // Main thread: the field gets the copies, or stays as it was (a refusal is said in a dialog).
  void hand_files_to_page(WebKitFileChooserRequest* request, std::vector<std::string> copies,
                          const std::string& refusal) {
    if (!refusal.empty()) {
      support::log("A file chosen for the page was refused: {}", refusal);
      host_.show_message(refusal);
    }
    if (copies.empty()) {
      webkit_file_chooser_request_cancel(request);
    } else {
      std::vector<const char*> names;
      for (const auto& c : copies) names.push_back(c.c_str());
      names.push_back(nullptr);
      webkit_file_chooser_request_select_files(request, names.data());
    }
    g_object_unref(request);
  }

  // --- the bridge ------------------------------------------------------------------------

  static void on_bridge_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                gpointer self) {
    auto* d = static_cast<Desktop*>(self);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    std::string text;
    if (value && jsc_value_is_string(value)) {
      g_autofree char* s = jsc_value_to_string(value);
      text = s ? s : "";
    }
    const char* current = d->view_ ? webkit_web_view_get_uri(d->view_) : nullptr;
    if (!current || !gtk::is_app_url(current, d->dev_server_)) {
      support::log("Bridge: refused a message from {}", current ? current : "no page");
      return;
    }
    auto request = gtk::parse_bridge_message(text, d->token_);
    if (!request) {
      support::log_line("Bridge: refused a message without the app's credentials");
      return;
    }
    d->handle(std::move(*request));
  }

  void handle(gtk::BridgeRequest request) {
    // The answer goes to the view that asked; a view destroyed meanwhile gets nothing.
    auto target = std::make_shared<WeakRef>(view_);
    auto reply = [target, id = request.id](app::Answer answer) {
      g_autoptr(GObject) obj = static_cast<GObject*>(g_weak_ref_get(&target->ref));
      if (!obj) return;
      std::string script = gtk::settle_script(id, answer);
      webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(obj), script.c_str(), -1, nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
    };

    if (request.refusal) {
      reply(app::Answer{false, *request.refusal});
      return;
    }
    if (request.kind == gtk::RequestKind::kInvoke) {
      try {
        app_.registry().dispatch(app_, request.name, request.args_json, reply);
      } catch (const std::exception& e) {
        reply(app::Answer{false, e.what()});
      }
      return;
    }
    if (!host_ops_.contains(request.name)) {
      reply(app::Answer{false, app::command_not_found_text(request.name)});
      return;
    }
    // Host operations may wait for the user (dialogs) or the network (updates): they run on
    // a thread of their own while the main loop goes on, and answer through the main thread.
    // Detached: it reaches only this Desktop and its members (the host, the app, the host
    // operations), which are never destroyed (see run_gtk_desktop), and the view through a weak
    // reference; a dialog it waits for gives up when the host shuts down, and an answer posted
    // after that is dropped. Joining it instead would keep a closing window open for as long as
    // a download or a dialog takes.
    std::thread([this, request = std::move(request), reply = std::move(reply)]() mutable {
      app::Answer answer = host_ops_.run(app_, request.name, request.args_json);
      host_.post_to_main([reply = std::move(reply), answer = std::move(answer)]() mutable {
        reply(std::move(answer));
      });
    }).detach();
  }

  // --- test hooks ------------------------------------------------------------------------

  void run_smoke_script() {
    g_autofree char* contents = nullptr;
    gsize length = 0;
    g_autoptr(GError) error = nullptr;
    if (!g_file_get_contents(smoke_script_.c_str(), &contents, &length, &error)) {
      std::cout << "SMOKE: "
                << nlohmann::json({{"error", std::string("cannot read the smoke script: ") +
                                                 (error ? error->message : "")}})
                       .dump()
                << std::endl;
      host_.request_quit(1);
      return;
    }
    // The script's own value (often a Promise) is of no interest and cannot cross back.
    std::string script(contents, length);
    script += "\n;void 0;\n";
    webkit_web_view_evaluate_javascript(
        view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, "kalvix-smoke.js",
        nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer self) {
          g_autoptr(GError) err = nullptr;
          g_autoptr(JSCValue) value =
              webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &err);
          if (err) {
            auto* d = static_cast<Desktop*>(self);
            std::cout << "SMOKE: "
                      << nlohmann::json(
                             {{"error", std::string("smoke script failed: ") + err->message}})
                             .dump()
                      << std::endl;
            d->host_.request_quit(1);
          }
        },
        this);
  }

  static void on_smoke_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                               gpointer self) {
    auto* d = static_cast<Desktop*>(self);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!value || !jsc_value_is_string(value)) return;
    g_autofree char* s = jsc_value_to_string(value);
    auto msg = nlohmann::ordered_json::parse(s ? s : "", nullptr, false);
    if (!msg.is_object()) return;
    if (auto it = msg.find("answer"); it != msg.end() && it->is_boolean()) {
      d->host_.queue_dialog_answer(it->get<bool>());
      return;
    }
    if (auto it = msg.find("file"); it != msg.end()) {
      d->host_.queue_file_answer(it->is_string() ? std::optional(it->get<std::string>())
                                                 : std::nullopt);
      return;
    }
    if (auto it = msg.find("done"); it != msg.end()) {
      d->finish_smoke(it->dump());
    }
  }

  // The page as the window shows it, composited layers included (reading the X window back
  // would miss those), then the result line and the end of the run.
  void finish_smoke(std::string result) {
    if (screenshot_path_.empty() || !view_) {
      end_smoke(result);
      return;
    }
    struct Shot {
      Desktop* desktop;
      std::string result;
    };
    auto shot = std::make_unique<Shot>(Shot{this, std::move(result)});
    webkit_web_view_get_snapshot(
        view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        +[](GObject* source, GAsyncResult* res, gpointer data) {
          std::unique_ptr<Shot> shot(static_cast<Shot*>(data));
          g_autoptr(GError) error = nullptr;
          cairo_surface_t* surface =
              webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), res, &error);
          if (!surface) {
            support::log("Screenshot failed: {}", error ? error->message : "no image");
          } else {
            if (cairo_surface_write_to_png(surface, shot->desktop->screenshot_path_.c_str()) !=
                CAIRO_STATUS_SUCCESS) {
              support::log_line("Screenshot could not be written");
            }
            cairo_surface_destroy(surface);
          }
          shot->desktop->end_smoke(shot->result);
        },
        shot.release());
  }

  void end_smoke(const std::string& result) {
    std::cout << "SMOKE: " << result << std::endl;
    host_.request_quit(0);
  }

  // --- relaunch --------------------------------------------------------------------------

  int relaunch() {
    std::vector<std::string> args = own_command_line();
    if (args.empty()) args.push_back(config_.product_name);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::cout.flush();
    std::cerr.flush();
    close_on_exec_all();
    // The program file by its path: after an update was installed (renamed into place),
    // /proc/self/exe still names the old, replaced image.
    std::error_code ec;
    const char* program = !exe_path_.empty() && std::filesystem::exists(exe_path_, ec)
                              ? exe_path_.c_str()
                              : "/proc/self/exe";
    execv(program, argv.data());
    support::log("Relaunch failed: {}", std::strerror(errno));
    return 1;
  }

  GtkHost host_;
  app::App app_;
  HostOps host_ops_;
  app::AppConfig config_;
  bool dev_server_;
  std::string token_;
  std::string smoke_script_;
  // The copies of the files chosen for the page this session; removed when the window closes.
  app::FilesForThePage page_files_;
  std::string screenshot_path_;
  std::filesystem::path exe_path_;  // the program file as started
  bool smoke_started_ = false;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

}  // namespace

bool gtk_display_available() { return gtk_init_check(nullptr, nullptr); }

int run_gtk_desktop(const app::Registry& registry, app::AppConfig config, bool dev_server) {
#ifdef NDEBUG
  if (dev_server) {
    support::log_line("The development server is for debug builds; showing the embedded interface");
    dev_server = false;
  }
#endif
  if (!gtk_init_check(nullptr, nullptr)) {
    support::log_line("Cannot open a window: no display");
    return 1;
  }
  g_set_prgname(config.product_name.c_str());
  g_set_application_name(config.product_name.c_str());
  // The desktop lives until the process ends: commands still running on the shared run time
  // and host operations on their own threads may reach it up to the very end, so it is never
  // destroyed.
  static Desktop* const desktop =
      std::make_unique<Desktop>(registry, std::move(config), dev_server).release();
  return desktop->run();
}

}  // namespace kalvix::platform

// The module's entry points, looked up by name by the program (src/platform/desktop.cpp).
extern "C" __attribute__((visibility("default"))) bool kalvix_desktop_display_available() {
  return kalvix::platform::gtk_display_available();
}

extern "C" __attribute__((visibility("default"))) int kalvix_desktop_run(
    const kalvix::app::Registry* registry, kalvix::app::AppConfig* config, bool dev_server) {
  return kalvix::platform::run_gtk_desktop(*registry, std::move(*config), dev_server);
}
