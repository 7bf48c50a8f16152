/*
 * Carries requests for dialogs, opening addresses, printing and quitting onto the GTK main thread
 * and brings the answers back. Blocking calls go through await_main, which runs a nested loop on
 * the main thread, and elsewhere posts the work and sleeps until an answer or shutdown arrives.
 * The dialogs themselves never block: they report through a callback, so they serve waiting
 * callers and page requests alike. A print goes from the page rule to a page setup, then through
 * the dialog or a preset file to the WebKit operation, and running_prints_ counts it all the way
 * so that quitting can wait for it.
 */
#include "platform/gtk/gtk_host.h"

#include <gtk/gtkunixprint.h>

#include <cctype>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <system_error>

#include "app/chosen_file.h"
#include "platform/gtk/bridge_protocol.h"
#include "platform/gtk/page_layout.h"
#include "platform/gtk/page_scripts.h"
#include "platform/gtk/print_output.h"
#include "platform/headless_host.h"
#include "platform/updater.h"
#include "support/app_paths.h"
#include "support/log.h"
#include "support/unicode.h"

namespace kalvix::platform::gtk {

namespace {

using ResponseFn = std::function<void(int)>;

// Connects a "response" handler (dialogs and native dialogs alike) that owns its function.
void on_response(gpointer instance, ResponseFn fn) {
  // The signal connection takes over the function and frees it when its closure is finalized. GLib
  // holds the closure while a handler runs, so a handler may destroy its own dialog and still use
  // what it captured afterwards.
  auto holder = std::make_unique<ResponseFn>(std::move(fn));
  g_signal_connect_data(
      instance, "response", G_CALLBACK(+[](gpointer, gint response, gpointer data) {
        (*static_cast<ResponseFn*>(data))(response);
      }),
      holder.release(),
      +[](gpointer data, GClosure*) {
        std::unique_ptr<ResponseFn>(static_cast<ResponseFn*>(data));
      },
      GConnectFlags(0));
}

// "*.csv" that also matches "REPORT.CSV": GTK 3 filters match patterns case-sensitively.
std::string case_blind_pattern(const std::string& extension) {
  if (extension == "*") return "*";
  std::string pattern = "*.";
  for (unsigned char c : extension) {
    // Each letter becomes a set of both cases and other characters stay single: "csv" gives
    // "*.[cC][sS][vV]" and "mp3" gives "*.[mM][pP]3".
    if (std::isalpha(c)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(c));
      pattern += static_cast<char>(std::toupper(c));
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      // Characters with a meaning in patterns are escaped, so that they match only themselves.
      pattern += '\\';
      pattern += static_cast<char>(c);
    } else {
      pattern += static_cast<char>(c);
    }
  }
  return pattern;
}

std::string print_to_file_path() {
  const char* path = std::getenv("KALVIX_PRINT_TO_FILE");
  // An unset or empty variable gives an empty path, which print_with_page_rule takes as the sign
  // to show the print dialog. A relative path is resolved against the working directory, or used
  // as written if that fails.
  if (!path || !*path) return {};
  std::error_code ec;
  auto abs = std::filesystem::absolute(path, ec);
  return ec ? std::string(path) : abs.string();
}

}  // namespace

// The constructing thread is recorded as the main thread, so the host has to be built on the
// thread that runs the GTK loop.
GtkHost::GtkHost(const app::AppConfig& config)
    : title_(config.product_name),
      window_label_(config.window.label),
      main_thread_(std::this_thread::get_id()),
      updater_(std::make_unique<Updater>(config)) {}

GtkHost::~GtkHost() {
  // Shutdown only sets a flag and wakes the waiters, so running it again here does no harm if it
  // was already called.
  shutdown();
  if (print_settings_) g_object_unref(print_settings_);
}

std::optional<std::filesystem::path> GtkHost::app_data_dir() {
  // Not created here: whoever needs the folder creates it private (App::app_data_dir).
  return support::default_app_data_dir();
}

Updater* GtkHost::updater() { return updater_.get(); }

void GtkHost::attach(GtkWindow* window, WebKitWebView* view) {
  // Both pointers are stored as given, with no reference added, so their lifetime stays the
  // caller's concern. The printing steps test view_ for null each time they resume.
  window_ = window;
  view_ = view;
}

void GtkHost::post_to_main(std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    // After shutdown the function is dropped without being called. A caller that waits for its
    // effect therefore has to watch stopping_ too, as await_main does.
    if (stopping_) return;
  }
  auto holder = std::make_unique<std::function<void()>>(std::move(fn));
  // Default priority, not idle priority: answers must not wait behind redraws.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // The source runs once. Its destroy notice frees the function whether it ran or the source
        // was removed first.
        return G_SOURCE_REMOVE;
      },
      holder.release(),
      +[](gpointer data) {
        std::unique_ptr<std::function<void()>>(static_cast<std::function<void()>*>(data));
      });
}

void GtkHost::shutdown() {
  {
    std::lock_guard lock(mu_);
    // The flag changes under the mutex, so a thread in await_main cannot test it, miss the change
    // and then fall asleep after the wake-up.
    stopping_ = true;
  }
  cv_.notify_all();
}

template <class T>
T GtkHost::await_main(std::function<void(std::function<void(T)>)> start, T cancelled) {
  // The slot is shared because an answer may come after the waiting thread has given up at
  // shutdown; it then lands in memory that is still alive.
  auto slot = std::make_shared<std::optional<T>>();
  if (on_main_thread()) {
    // A caller on the main thread waits in a nested loop, so the window keeps drawing and the
    // dialog can be answered.
    g_autoptr(GMainLoop) loop = g_main_loop_new(nullptr, FALSE);
    GMainLoop* raw = loop;
    start([slot, raw](T value) {
      // Only the first answer counts. This test also keeps a late second answer away from the loop
      // pointer, which is no longer valid once the wait has returned.
      if (slot->has_value()) return;
      *slot = std::move(value);
      g_main_loop_quit(raw);
    });
    // The start function may answer before it returns, as show_uri does. Quitting a loop that is
    // not yet running has no effect, so running it then would wait for an answer that has already
    // come.
    if (!slot->has_value()) g_main_loop_run(loop);
    return std::move(**slot);
  }
  post_to_main([this, slot, start = std::move(start)]() {
    start([this, slot](T value) {
      {
        // The slot is written under the same mutex that the waiting thread holds while it tests
        // the slot. The wake-up follows once the lock is released, so the woken thread need not
        // wait for it.
        std::lock_guard lock(mu_);
        if (slot->has_value()) return;
        *slot = std::move(value);
      }
      cv_.notify_all();
    });
  });
  std::unique_lock lock(mu_);
  // All waiting threads share one condition variable, so each wakes on any answer and looks at its
  // own slot again. If the post was dropped because of shutdown, stopping_ is already set and the
  // wait ends at once.
  cv_.wait(lock, [&] { return slot->has_value() || stopping_; });
  // An answer that has arrived wins over a shutdown at the same moment; the cancelled value is
  // returned only when the slot is empty.
  if (slot->has_value()) return std::move(**slot);
  return cancelled;
}

// Scripted answers are used only when answers_dialogs_ is set, and are taken in the order they
// were queued.
void GtkHost::queue_dialog_answer(bool yes) { dialog_answers_.push_back(yes); }

void GtkHost::queue_file_answer(std::optional<std::string> path) {
  file_answers_.push_back(std::move(path));
}

void GtkHost::show_message_dialog(GtkMessageType type, const std::string& text,
                                  std::function<void(bool)> done, GtkWindow* parent) {
  // The text goes in as an argument to "%s", so percent signs in it are shown and not read as
  // format codes.
  GtkWidget* dialog = gtk_message_dialog_new(
      parent ? parent : window_, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      type, type == GTK_MESSAGE_QUESTION ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
      text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title_.c_str());
  // Any response other than OK, such as Cancel or closing the dialog, counts as no. The dialog is
  // destroyed before the callback runs, so a dialog opened by the callback does not stand over
  // this one.
  on_response(dialog, [dialog, done = std::move(done)](int response) {
    gtk_widget_destroy(dialog);
    done(response == GTK_RESPONSE_OK);
  });
  gtk_widget_show(dialog);

  if (answers_dialogs_) {
    bool yes = true;
    // Only questions take from the queue. With a single queued "no", a message followed by a
    // question gives OK to the message and Cancel to the question; a question that finds the queue
    // empty is answered yes.
    if (type == GTK_MESSAGE_QUESTION && !dialog_answers_.empty()) {
      yes = dialog_answers_.front();
      dialog_answers_.pop_front();
    }
    // Writing the text as JSON keeps the report on one line of plain ASCII: line breaks are
    // escaped, and invalid UTF-8 is replaced where it would otherwise throw.
    std::cout << "SMOKE-DIALOG: " << (type == GTK_MESSAGE_QUESTION ? "confirm " : "message ")
              << nlohmann::json(text).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace)
              << std::endl;
    struct Pending {
      GtkWidget* dialog;
      bool yes;
    };
    // The extra reference keeps the widget object valid until the timer has run, even if the
    // dialog is closed within the 200 ms. The visibility test then skips a dialog that is already
    // gone.
    auto pending = std::make_unique<Pending>(Pending{GTK_WIDGET(g_object_ref(dialog)), yes});
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 200,
        +[](gpointer data) -> gboolean {
          auto* p = static_cast<Pending*>(data);
          if (gtk_widget_get_visible(p->dialog)) {
            gtk_dialog_response(GTK_DIALOG(p->dialog),
                                p->yes ? GTK_RESPONSE_OK : GTK_RESPONSE_CANCEL);
          }
          return G_SOURCE_REMOVE;
        },
        pending.release(),
        +[](gpointer data) {
          std::unique_ptr<Pending> p(static_cast<Pending*>(data));
          g_object_unref(p->dialog);
        });
  }
}

void GtkHost::message(const std::string& text) {
  // The answer is ignored; the wait only holds the caller until the message is closed or the host
  // shuts down.
  await_main<bool>(
      [this, text](std::function<void(bool)> done) {
        show_message_dialog(GTK_MESSAGE_INFO, text, std::move(done));
      },
      false);
}

bool GtkHost::confirm(const std::string& text) {
  // Shutdown while the question is open counts as no for a thread that waits for it.
  return await_main<bool>(
      [this, text](std::function<void(bool)> done) {
        show_message_dialog(GTK_MESSAGE_QUESTION, text, std::move(done));
      },
      false);
}

void GtkHost::show_file_dialog(GtkFileChooserAction action, const FileDialogOptions& opts,
                               std::function<void(std::optional<std::vector<std::string>>)> done,
                               GtkFileFilter* page_filter) {
  const bool save = action == GTK_FILE_CHOOSER_ACTION_SAVE;
  GtkFileChooserNative* native =
      gtk_file_chooser_native_new(opts.title.empty() ? nullptr : opts.title.c_str(), window_,
                                  action, save ? "_Save" : "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  // Saving asks before replacing an existing file and takes one name; only opening can allow
  // several files.
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  } else {
    gtk_file_chooser_set_select_multiple(chooser, opts.multiple);
  }
  for (const auto& f : opts.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) {
      gtk_file_filter_add_pattern(filter, case_blind_pattern(ext).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
  // The chooser keeps a reference of its own.
  if (page_filter) gtk_file_chooser_add_filter(chooser, page_filter);
  // The starting place: a folder, or (saving) a folder and a suggested file name.
  std::string folder;
  std::string name;
  // When saving, "/data/out.csv" starts in "/data" with the name "out.csv", unless the path is
  // itself a folder, which is then opened with no name. If the parent does not exist, the folder
  // stays unset but the name is still offered. When opening, a file is preselected only if it
  // exists.
  if (opts.default_path && !opts.default_path->empty()) {
    const std::filesystem::path& p = *opts.default_path;
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) {
      folder = p.string();
    } else {
      std::filesystem::path parent = p.parent_path();
      if (!parent.empty() && std::filesystem::is_directory(parent, ec)) folder = parent.string();
      if (save) {
        name = p.filename().string();
      } else if (std::filesystem::exists(p, ec)) {
        gtk_file_chooser_set_filename(chooser, p.c_str());
      }
    }
  }
  if (!folder.empty()) gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  if (!name.empty()) gtk_file_chooser_set_current_name(chooser, name.c_str());
  // Test runs answer with a scripted path instead of the user's choice.
  auto scripted = std::make_shared<std::optional<std::string>>();
  on_response(native, [native, scripted, done = std::move(done)](int response) {
    std::optional<std::vector<std::string>> result;
    if (scripted->has_value()) {
      if (response == GTK_RESPONSE_ACCEPT) result = std::vector<std::string>{**scripted};
    } else if (response == GTK_RESPONSE_ACCEPT) {
      std::vector<std::string> paths;
      GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native));
      for (GSList* it = files; it; it = it->next) {
        paths.emplace_back(static_cast<const char*>(it->data));
      }
      // The list and its strings belong to the caller and were copied above, so both are freed
      // here.
      g_slist_free_full(files, g_free);
      // Accepting without any usable path leaves the result empty, the same as cancelling.
      if (!paths.empty()) result = std::move(paths);
    }
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(native));
    // GTK does not own a native dialog as it owns a window, so the reference from its creation has
    // to be dropped here, after the dialog is destroyed.
    g_object_unref(native);
    done(std::move(result));
  });
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));

  if (answers_dialogs_) {
    std::optional<std::string> answer;
    // An empty queue and a queued empty answer both end in Cancel; only a queued path accepts the
    // dialog.
    if (!file_answers_.empty()) {
      answer = std::move(file_answers_.front());
      file_answers_.pop_front();
    }
    // The ordered type keeps the keys as inserted, so the report always reads folder, name when
    // saving, then filters.
    nlohmann::ordered_json shown = nlohmann::ordered_json::object();
    shown["folder"] = folder;
    if (save) shown["name"] = name;
    shown["filters"] = nlohmann::ordered_json::array();
    for (const auto& f : opts.filters) shown["filters"].push_back(f.name);
    if (page_filter) shown["pageFilter"] = true;
    std::cout << "SMOKE-DIALOG: " << (save ? "save " : "open ")
              << shown.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) << std::endl;
    if (answer) *scripted = *answer;
    struct Pending {
      GtkNativeDialog* native;
      bool accept;
    };
    auto pending = std::make_unique<Pending>(
        Pending{GTK_NATIVE_DIALOG(g_object_ref(native)), answer.has_value()});
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 200,
        +[](gpointer data) -> gboolean {
          auto* p = static_cast<Pending*>(data);
          if (gtk_native_dialog_get_visible(p->native)) {
            // Native dialogs have no counterpart to gtk_dialog_response, so the signal is emitted
            // directly and runs the handler connected above.
            g_signal_emit_by_name(p->native, "response",
                                  p->accept ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
          }
          return G_SOURCE_REMOVE;
        },
        pending.release(),
        +[](gpointer data) {
          std::unique_ptr<Pending> p(static_cast<Pending*>(data));
          g_object_unref(p->native);
        });
  }
}

std::optional<std::vector<std::string>> GtkHost::open_file_dialog(const FileDialogOptions& opts) {
  using Result = std::optional<std::vector<std::string>>;
  // An empty result stands both for a cancelled dialog and for a host that is closing.
  return await_main<Result>(
      [this, opts](std::function<void(Result)> done) {
        show_file_dialog(GTK_FILE_CHOOSER_ACTION_OPEN, opts, std::move(done));
      },
      std::nullopt);
}

void GtkHost::choose_files_for_page(
    bool multiple, GtkFileFilter* filter,
    std::function<void(std::optional<std::vector<std::string>>)> done) {
  // No title or starting path is set, so GTK uses its own defaults. The call returns at once and
  // the answer comes through the callback, so it suits handlers on the main thread that must not
  // wait.
  FileDialogOptions opts;
  opts.multiple = multiple;
  show_file_dialog(GTK_FILE_CHOOSER_ACTION_OPEN, opts, std::move(done), filter);
}

void GtkHost::choose_save_path(const FileDialogOptions& opts,
                               std::function<void(std::optional<std::string>)> done) {
  show_file_dialog(GTK_FILE_CHOOSER_ACTION_SAVE, opts,
                   [done = std::move(done)](std::optional<std::vector<std::string>> chosen) {
                     if (!chosen || chosen->empty()) {
                       done(std::nullopt);
                     } else {
                       done(chosen->front());
                     }
                   });
}

void GtkHost::show_message(const std::string& text) {
  // Returns without waiting for the message to be closed, which lets the print handlers report an
  // error and carry on.
  show_message_dialog(GTK_MESSAGE_INFO, text, [](bool) {});
}

std::optional<std::string> GtkHost::save_file_dialog(const FileDialogOptions& opts) {
  using Result = std::optional<std::vector<std::string>>;
  Result chosen = await_main<Result>(
      [this, opts](std::function<void(Result)> done) {
        show_file_dialog(GTK_FILE_CHOOSER_ACTION_SAVE, opts, std::move(done));
      },
      std::nullopt);
  if (!chosen || chosen->empty()) return std::nullopt;
  return chosen->front();
}

std::optional<std::string> GtkHost::show_uri(const std::string& uri) {
  using Result = std::optional<std::string>;
  // An empty result means the address was handed over; a string is the reason it was not.
  return await_main<Result>(
      [this, uri](std::function<void(Result)> done) {
        if (answers_dialogs_) {
          // Test runs report the address instead of starting another program.
          std::cout << "SMOKE-OPEN: " << uri << std::endl;
          done(std::nullopt);
          return;
        }
        // The synchronous launch reports a missing handler, which the asynchronous one
        // behind gtk_show_uri_on_window would swallow.
        GdkDisplay* display =
            window_ ? gtk_widget_get_display(GTK_WIDGET(window_)) : gdk_display_get_default();
        g_autoptr(GdkAppLaunchContext) context =
            display ? gdk_display_get_app_launch_context(display) : nullptr;
        g_autoptr(GError) error = nullptr;
        if (g_app_info_launch_default_for_uri(uri.c_str(), G_APP_LAUNCH_CONTEXT(context), &error)) {
          done(std::nullopt);
        } else {
          done(std::string(error ? error->message : "The address could not be opened."));
        }
      },
      std::string("The program is closing."));
}

std::optional<std::string> GtkHost::open_url(const std::string& url) {
  // Only web addresses leave the program; anything else could start a local handler.
  if (!is_https_url(url)) return std::string("Only https addresses can be opened.");
  // The scheme has to be checked before this call, because show_uri accepts any address:
  // reveal_path gives it file addresses.
  return show_uri(url);
}

std::optional<std::string> GtkHost::reveal_path(const std::filesystem::path& path) {
  std::error_code ec;
  if (path.empty() || !std::filesystem::exists(path, ec)) {
    // The path is the caller's: the refusal repeats only the start of it.
    return "No such file or directory: " + support::clip_for_message(path.string());
  }
  // For a file, its folder is opened: "/data/out.csv" opens "/data". A bare "out.csv" has no
  // parent part and falls back to the current folder.
  std::filesystem::path folder =
      std::filesystem::is_directory(path, ec) ? path : path.parent_path();
  if (folder.empty()) folder = std::filesystem::current_path(ec);
  g_autoptr(GError) error = nullptr;
  // GLib converts only absolute paths to addresses, so the folder is made absolute first.
  g_autofree char* uri =
      g_filename_to_uri(std::filesystem::absolute(folder, ec).c_str(), nullptr, &error);
  if (!uri) return std::string(error ? error->message : "The folder could not be opened.");
  return show_uri(uri);
}

void GtkHost::exit(int code) {
  if (on_main_thread()) {
    request_quit(code);
    return;
  }
  // From another thread the call returns before the quit has been handled, so the caller may run
  // on for a while.
  post_to_main([this, code] { request_quit(code); });
}

void GtkHost::relaunch() {
  auto go = [this] {
    // The flag is set on the main thread, just before the quit request, so it is in place when the
    // event loop ends.
    relaunch_ = true;
    request_quit(0);
  };
  if (on_main_thread()) {
    go();
    return;
  }
  post_to_main(go);
}

void GtkHost::request_quit(int status) {
  // The status is stored even while an earlier quit is waiting for a print, so the last request
  // decides it.
  exit_status_ = status;
  if (running_prints_ > 0) {
    // Let the job finish writing first; a job that never ends does not keep the program open.
    if (!quit_pending_) {
      // The flag lets print_finished complete the quit, and keeps further requests from starting
      // more timers. Whichever comes first, the end of the last print or the 60 seconds, clears
      // it, so the other does not quit a second time.
      quit_pending_ = true;
      g_timeout_add_seconds(
          60,
          +[](gpointer self) -> gboolean {
            auto* host = static_cast<GtkHost*>(self);
            if (host->quit_pending_) {
              host->quit_pending_ = false;
              gtk_main_quit();
            }
            return G_SOURCE_REMOVE;
          },
          this);
    }
    return;
  }
  quit_pending_ = false;
  // Calling gtk_main_quit with no main loop running is an error in GTK, hence the test of the
  // level.
  if (gtk_main_level() > 0) gtk_main_quit();
}

std::optional<std::string> GtkHost::print_window(const std::string& window_label) {
  if (!on_main_thread()) {
    using Result = std::optional<std::string>;
    // Another thread waits while this method calls itself on the main thread, where it passes the
    // check above and does the work.
    return await_main<Result>(
        [this, window_label](std::function<void(Result)> done) {
          done(print_window(window_label));
        },
        std::string("The program is closing."));
  }
  if (window_label != window_label_ || !view_) {
    return "window not found: " + window_label;
  }
  // Success means only that the print has begun. Later failures are logged or shown in a message,
  // not returned.
  start_print();
  return std::nullopt;
}

void GtkHost::start_print() {
  // The print is counted before the script runs, because the answer comes later. From here each
  // way out has to end in one print_finished; a missed call would leave a quit waiting for its 60
  // second limit.
  ++running_prints_;
  // The page's @page rule is read first; the print dialog then opens with that paper.
  webkit_web_view_evaluate_javascript(
      view_, page_rule_script(), -1, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer self) {
        auto* host = static_cast<GtkHost*>(self);
        g_autoptr(GError) error = nullptr;
        g_autoptr(JSCValue) value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        std::string rule;
        if (value && jsc_value_is_string(value)) {
          g_autofree char* text = jsc_value_to_string(value);
          rule = text ? text : "";
        } else {
          support::log("Could not read the page size for printing: {}",
                       error ? error->message : "no answer");
        }
        // If the script fails, the rule is empty and the print goes on with the default layout.
        host->print_with_page_rule(rule);
      },
      this);
}

void GtkHost::print_with_page_rule(const std::string& rule_json) {
  // The view may have gone while the script was running, so it is tested again before anything
  // uses it.
  if (!view_) {
    print_finished();
    return;
  }
  PageLayout layout;
  double content_mm = 0;
  // Parsing without exceptions turns an empty or broken rule into a value that is not an object,
  // and the layout keeps its defaults.
  if (auto rule = nlohmann::json::parse(rule_json, nullptr, false); rule.is_object()) {
    std::string size = rule.value("size", "");
    std::string margin = rule.value("margin", "");
    layout = parse_page_layout(size, margin);
    if (auto it = rule.find("contentHeightMm"); it != rule.end() && it->is_number()) {
      content_mm = it->get<double>();
    }
  }

  g_autoptr(GtkPageSetup) setup = gtk_page_setup_new();
  if (layout.width_mm) {
    double width = *layout.width_mm;
    // A rule may fix the width alone, as for paper on a roll; the height is then worked out from
    // the height of the content.
    double height = layout.height_mm ? *layout.height_mm : auto_page_height_mm(content_mm, layout);
    g_autoptr(GtkPaperSize) paper = nullptr;
    if (layout.paper_name) paper = gtk_paper_size_new(layout.paper_name->c_str());
    if (!paper) {
      // Paper without a known name gets one made from its size: 80 by 200 gives "custom_80x200mm",
      // shown as "80 × 200 mm".
      g_autofree char* name = g_strdup_printf("custom_%gx%gmm", width, height);
      g_autofree char* display = g_strdup_printf("%g × %g mm", width, height);
      paper = gtk_paper_size_new_custom(name, display, width, height, GTK_UNIT_MM);
    }
    gtk_page_setup_set_paper_size(setup, paper);
  }
  gtk_page_setup_set_orientation(
      setup, layout.landscape ? GTK_PAGE_ORIENTATION_LANDSCAPE : GTK_PAGE_ORIENTATION_PORTRAIT);
  if (layout.margins_mm) {
    // The order is top, right, bottom, left, as in CSS. Without margins in the rule, those of the
    // new page setup stay.
    const auto& m = *layout.margins_mm;
    gtk_page_setup_set_top_margin(setup, m[0], GTK_UNIT_MM);
    gtk_page_setup_set_right_margin(setup, m[1], GTK_UNIT_MM);
    gtk_page_setup_set_bottom_margin(setup, m[2], GTK_UNIT_MM);
    gtk_page_setup_set_left_margin(setup, m[3], GTK_UNIT_MM);
  }

  std::string to_file = print_to_file_path();
  if (!to_file.empty()) {
    // Non-interactive printing (tests): straight to a PDF with the same page setup, never
    // over the database's own files.
    std::unique_ptr<app::ChosenFile> file;
    try {
      // A refused file is reported by an exception, and the handler must end the job, since no
      // print operation will do it.
      file = begin_print_file(database_path_, to_file);
    } catch (const std::exception& e) {
      show_message(e.what());
      print_finished();
      return;
    }
    g_autoptr(GtkPrintSettings) settings = gtk_print_settings_new();
    // No dialog chooses a printer on this path, so the settings have to name GTK's file printer
    // and the format themselves.
    gtk_print_settings_set_printer(settings, "Print to File");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    print_with(settings, setup, std::move(file));
    return;
  }
  run_print_dialog(setup);
}

void GtkHost::run_print_dialog(GtkPageSetup* setup) {
  // The dialog is run here rather than by the print operation, so that the file its "Print to
  // File" names can be checked before anything is written: it lets the user pick any file and
  // asks only before replacing it.
  GtkWidget* widget = gtk_print_unix_dialog_new(nullptr, window_);
  GtkPrintUnixDialog* dialog = GTK_PRINT_UNIX_DIALOG(widget);
  // What the web view's own printing does itself, as its print dialog offers.
  gtk_print_unix_dialog_set_manual_capabilities(
      dialog,
      GtkPrintCapabilities(GTK_PRINT_CAPABILITY_NUMBER_UP | GTK_PRINT_CAPABILITY_NUMBER_UP_LAYOUT |
                           GTK_PRINT_CAPABILITY_PAGE_SET | GTK_PRINT_CAPABILITY_REVERSE |
                           GTK_PRINT_CAPABILITY_COPIES | GTK_PRINT_CAPABILITY_COLLATE |
                           GTK_PRINT_CAPABILITY_SCALE));
  // The file printer needs settings to start from, even empty ones.
  g_autoptr(GtkPrintSettings) start =
      print_settings_ ? gtk_print_settings_copy(print_settings_) : gtk_print_settings_new();
  // The dialog starts from a copy of the last print's settings, so the remembered ones change only
  // when a print is accepted.
  gtk_print_unix_dialog_set_settings(dialog, start);
  gtk_print_unix_dialog_set_page_setup(dialog, setup);
  gtk_print_unix_dialog_set_embed_page_setup(dialog, TRUE);
  gtk_window_set_modal(GTK_WINDOW(widget), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(widget), TRUE);
  // A dialog gone without a print (cancelled, closed, or taken with the window) ends the job.
  g_signal_connect(widget, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     static_cast<GtkHost*>(self)->print_finished();
                   }),
                   this);
  on_response(widget, [this, widget](int response) {
    GtkPrintUnixDialog* dialog = GTK_PRINT_UNIX_DIALOG(widget);
    if (response != GTK_RESPONSE_OK) {
      // Destroying the dialog fires the "destroy" handler above, which ends the job; calling
      // print_finished here as well would count it twice.
      gtk_widget_destroy(widget);
      return;
    }
    GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(dialog);
    g_autoptr(GtkPrintSettings) chosen = gtk_print_unix_dialog_get_settings(dialog);
    // GTK's "Print to File" is its one virtual printer that writes a file.
    bool to_file = printer && gtk_printer_is_virtual(printer);
    std::unique_ptr<app::ChosenFile> file;
    // A path comes back only for output to a file. For other printers the file stays null, and
    // print_with leaves the output address alone.
    if (std::optional<std::filesystem::path> out =
            print_output_path(print_output_of(chosen, to_file))) {
      try {
        file = begin_print_file(database_path_, *out);
      } catch (const std::exception& e) {
        // Said over the print dialog, which stays open with every other choice as it was, so
        // that another file can be chosen (or the print cancelled).
        show_message_dialog(
            GTK_MESSAGE_INFO, e.what(), [](bool) {}, GTK_WINDOW(widget));
        // The dialog is neither destroyed nor disconnected, so the job stays counted and the next
        // OK runs this handler again.
        return;
      }
    }
    // The paper as the dialog leaves it: the page's own unless the user changed it.
    g_autoptr(GtkPageSetup) page =
        GTK_PAGE_SETUP(g_object_ref(gtk_print_unix_dialog_get_page_setup(dialog)));
    // The job goes on in the print operation, which ends it.
    g_signal_handlers_disconnect_by_data(widget, this);
    // The "destroy" handler has to be disconnected by now, or closing the dialog would count the
    // job as finished before it has started. The settings and page setup have references of their
    // own and outlast the dialog.
    gtk_widget_destroy(widget);
    if (print_settings_) g_object_unref(print_settings_);
    // The remembered settings get their own reference, since the one held by this handler ends
    // with it.
    print_settings_ = GTK_PRINT_SETTINGS(g_object_ref(chosen));
    print_with(chosen, page, std::move(file));
  });
  gtk_widget_show(widget);
}

namespace {

// A print to a file: the file printer writes the file of `file` in the program's own folder,
// which is copied into the file held in the chosen folder and moved into place once the print
// has ended well.
struct PrintJob {
  GtkHost* host;
  // The job is attached to the print operation and freed with it, so the chosen file stays held
  // until the operation is gone. Null when printing to a real printer.
  std::unique_ptr<app::ChosenFile> file;
  // Set by the "failed" signal and read by "finished", which WebKit emits afterwards, so a broken
  // print never replaces the chosen file.
  bool failed = false;
};

}  // namespace

void GtkHost::print_with(GtkPrintSettings* settings, GtkPageSetup* setup,
                         std::unique_ptr<app::ChosenFile> file) {
  if (!view_) {
    print_finished();
    return;
  }
  // The settings passed in may be the same object that print_settings_ remembers, so the output
  // address is changed on a copy.
  g_autoptr(GtkPrintSettings) own = gtk_print_settings_copy(settings);
  if (file) {
    // The chosen name stays in the settings offered next time; this print writes in a folder
    // of the program's own, and the file is copied into the one held in the chosen folder.
    std::string written;
    try {
      written = file->toolkit_path().string();
    } catch (const std::exception& e) {
      show_message("The print could not be saved to " +
                   support::lossy_utf8(file->target().string()) + ": " + e.what());
      print_finished();
      return;
    }
    g_autofree char* uri = g_filename_to_uri(written.c_str(), nullptr, nullptr);
    if (uri) gtk_print_settings_set(own, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
  }
  // The reference from this call is kept until "finished" drops it; nothing else here holds the
  // operation.
  WebKitPrintOperation* op = webkit_print_operation_new(view_);
  webkit_print_operation_set_page_setup(op, setup);
  webkit_print_operation_set_print_settings(op, own);
  g_object_set_data_full(
      G_OBJECT(op), "kalvix-print-job", new PrintJob{this, std::move(file)},
      +[](gpointer p) { delete static_cast<PrintJob*>(p); });
  g_signal_connect(
      op, "failed", G_CALLBACK(+[](WebKitPrintOperation* op, GError* error, gpointer) {
        support::log("Printing failed: {}", error ? error->message : "unknown error");
        // The failure is only marked here. Releasing the operation and ending the job are left to
        // "finished", so that they happen once.
        static_cast<PrintJob*>(g_object_get_data(G_OBJECT(op), "kalvix-print-job"))->failed = true;
      }),
      this);
  g_signal_connect(
      op, "finished", G_CALLBACK(+[](WebKitPrintOperation* op, gpointer self) {
        auto* job = static_cast<PrintJob*>(g_object_get_data(G_OBJECT(op), "kalvix-print-job"));
        if (job->file && !job->failed) {
          try {
            // Until this call the print exists only in the program's own folder. An error here is
            // shown to the user, and the job still ends below.
            job->file->commit_written_elsewhere();
          } catch (const std::exception& e) {
            job->host->show_message("The print could not be saved to " +
                                    support::lossy_utf8(job->file->target().string()) + ": " +
                                    e.what());
          }
        }
        // Dropping the reference lets the operation free the job attached to it, so the job must
        // not be used after this line.
        g_object_unref(op);
        static_cast<GtkHost*>(self)->print_finished();
      }),
      this);
  // The print runs on after this returns and reports by signal, so the handlers are connected
  // first.
  webkit_print_operation_print(op);
}

void GtkHost::print_finished() {
  if (running_prints_ > 0) --running_prints_;
  // With two prints running, the first to end lowers the count to 1 and a pending quit goes on
  // waiting; the second brings it to 0 and leaves the main loop.
  if (running_prints_ == 0 && quit_pending_) {
    quit_pending_ = false;
    if (gtk_main_level() > 0) gtk_main_quit();
  }
}

}  // namespace kalvix::platform::gtk
