#include "shell/desktop/desktop_shell.h"

#include <gtk/gtk.h>
#include <malloc.h>
#include <webkit/webkit.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "ai/services.h"
#ifdef ORVANE_AUTOMATION
#include "commands/test_only/test_commands.h"
#endif
#include "jobs/job_runner.h"
#include "jobs/ocr_job.h"
#include "jobs/passage_embedding_job.h"
#include "jobs/passage_index_job.h"
#include "platform/linux/curl_http_client.h"
#include "platform/linux/gio_url_opener.h"
#include "platform/linux/glib_ptr.h"
#include "platform/linux/gtk_file_dialogs.h"
#include "platform/linux/secret_credential_store.h"
#include "platform/reader_scope.h"
#include "platform/service_endpoints.h"
#include "shell/app_identity.h"
#include "shell/content_policy.h"
#include "shell/desktop/bridge.h"
#include "shell/desktop/bridge_relay.h"
#include "shell/desktop/main_thread.h"
#include "shell/desktop/page_events.h"
#include "shell/desktop/schemes.h"
#include "shell/desktop/updater_bridge.h"
#include "shell/updater/restart.h"

namespace orvane::shell {
namespace {

// The public hosts. The window tests' program alone also reads
// ORVANE_TEST_SERVICES ("id=URL;id=URL"), to reach loopback stand-ins of the
// services; the installed program has no way to change them.
platform::ServiceEndpoints window_endpoints() {
  platform::ServiceEndpoints endpoints = ai::public_service_endpoints();
#ifdef ORVANE_AUTOMATION
  if (const char* list = std::getenv("ORVANE_TEST_SERVICES")) {
    std::string_view rest = list;
    while (!rest.empty()) {
      const auto end = rest.find(';');
      const std::string_view item = rest.substr(0, end);
      if (const auto equals = item.find('='); equals != std::string_view::npos) {
        endpoints.set_base(std::string(item.substr(0, equals)),
                           std::string(item.substr(equals + 1)));
      }
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
  }
#endif
  return endpoints;
}

std::string s(std::string_view view) {
  return std::string(view);
}

// WebKitLoadEvent's values, in order, for the trace.
constexpr std::string_view kLoadEvents[] = {"load started", "load redirected", "load committed",
                                            "load finished"};

#ifdef ORVANE_AUTOMATION
constexpr bool kAutomation = true;
#else
constexpr bool kAutomation = false;
#endif

// The shipped program updates only from the endpoint and with the key it was
// built with. The window tests' program alone may be pointed at an update
// server and key the test makes, over plain http to 127.0.0.1, so one build
// serves every window test; the shipped program has no such path at all.
updater::UpdaterConfig updater_config(const std::filesystem::path& executable) {
  updater::UpdaterConfig config = updater::build_config(executable);
#ifdef ORVANE_AUTOMATION
  const char* endpoint = std::getenv("ORVANE_TEST_UPDATE_ENDPOINT");
  const char* key = std::getenv("ORVANE_TEST_UPDATE_PUBLIC_KEY");
  if (endpoint != nullptr) config.endpoint = endpoint;
  if (key != nullptr) config.public_key = key;
  if (endpoint != nullptr || key != nullptr) config.allow_loopback_http = true;
#endif
  return config;
}

class DesktopShell {
 public:
  explicit DesktopShell(DesktopOptions options)
      : options_(std::move(options)),
        bridge_(CallRunner([this](const std::string& name, const nlohmann::json& args,
                                  const platform::CancelFlag* cancel) {
          // Runs on the command thread. The services below are set before
          // the page loads; the dialogs come later, at activation on the
          // main thread, so they are handed over through an atomic.
          commands::CommandContext context = commands::for_call(services_);
          context.dialogs = dialogs_ready_.load(std::memory_order_acquire);
          context.call = {.events = &page_events_, .cancel = cancel, .streams = &bridge_.streams()};
          context.jobs = &jobs_;
          return options_.runner(context, name, args);
        })),
        updater_(updater_config(options_.executable)) {
    scheme_state_.assets = options_.assets;
    scheme_state_.trace = options_.trace;
    bridge_.set_trace(options_.trace);
    bridge_.set_events(&page_events_);
    bridge_.set_jobs(&jobs_);
    updater_.set_events(&page_events_);
    // Jobs an earlier run left unfinished go on where they stopped; documents
    // stored before the relevance index existed get indexed, and with
    // semantic search on, passages without vectors get them.
    if (const auto library = commands::for_call({}).library_folder) {
      (void)jobs_.resume(*library);
      (void)jobs::queue_passage_indexing(jobs_, *library);
      (void)jobs::queue_passage_embedding(jobs_, *library);
    }
    scheme_state_.bridge = &bridge_;
    scheme_state_.files = {.allowed = &reader_scope_,
                           .resource_dir = resource_directory(options_.executable)};
    scheme_state_.policy = content_security_policy(
        {.local_files = {s(kFileScheme) + ":"},
         .connect = {s(kFileScheme) + ":", url_origin(s(kServiceApiBase))}});
  }

  int run(int argc, char** argv) {
    app_.reset(GTK_APPLICATION(g_object_new(GTK_TYPE_APPLICATION, "application-id",
                                            s(kApplicationId).c_str(), "flags",
                                            G_APPLICATION_NON_UNIQUE, nullptr)));
    g_signal_connect(app_.get(), "activate", G_CALLBACK(+[](GtkApplication*, gpointer self) {
                       static_cast<DesktopShell*>(self)->open_window();
                     }),
                     this);
    start_page();
    return g_application_run(G_APPLICATION(app_.get()), argc, argv);
  }

 private:
  // The web view and its page load start before the application registers
  // and the window exists: WebKit's web process takes the longest of the
  // start-up to launch, and it launches while the rest is done.
  void start_page() {
    const std::string app_id = s(kApplicationId);
    platform::glib::CharPtr data_dir(
        g_build_filename(g_get_user_data_dir(), app_id.c_str(), nullptr));
    platform::glib::CharPtr cache_dir(
        g_build_filename(g_get_user_cache_dir(), app_id.c_str(), nullptr));
    session_.reset(webkit_network_session_new(data_dir.get(), cache_dir.get()));
    note(options_.trace, "network session created");
    web_context_.reset(webkit_web_context_new());
    note(options_.trace, "web context created");
    register_schemes(web_context_.get(), &scheme_state_);
    if constexpr (kAutomation) allow_automation();

    platform::glib::ObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    add_bridge_relay(content.get());
    bridge_.attach(content.get());
    register_bridge_handler(content.get(), "orvaneProcess");
    g_signal_connect(content.get(), "script-message-with-reply-received::orvaneProcess",
                     G_CALLBACK(on_process_message), this);
    updater_.attach(content.get());
    for (const auto& script : options_.user_scripts) {
      WebKitUserScript* user_script =
          webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
      webkit_user_content_manager_add_script(content.get(), user_script);
      webkit_user_script_unref(user_script);
    }

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    // The page is documents and panels, not 3D: rendering on the CPU halves
    // the web process's memory (see bench/run-desktop.sh) and the page draws
    // PDFs with 2D canvases either way.
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // A view driven by automation runs in WebKit's own network session for
    // automation, whatever session it is given.
    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(), "network-session",
                     session_.get(), "user-content-manager", content.get(), "settings", settings,
                     "is-controlled-by-automation", kAutomation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    note(options_.trace, "web view created");
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    // Nothing the page shows is saved by the web view: exports go through
    // the back end's save dialog. The view's own session, which is
    // automation's in the window tests.
    g_signal_connect(webkit_web_view_get_network_session(view_), "download-started",
                     G_CALLBACK(+[](WebKitNetworkSession*, WebKitDownload* download) {
                       webkit_download_cancel(download);
                     }),
                     nullptr);
    page_events_.set_view(view_);
    // Binary results kept for the page are of no use once another page (a
    // reload, or a new web process after a crash) has replaced it.
    g_signal_connect(view_, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                       auto* shell = static_cast<DesktopShell*>(self);
                       if (event == WEBKIT_LOAD_COMMITTED) shell->bridge_.page_gone();
                       note(shell->options_.trace, kLoadEvents[event]);
                     }),
                     this);
    g_signal_connect(
        view_, "web-process-terminated",
        G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer bridge) {
          static_cast<Bridge*>(bridge)->page_gone();
        }),
        &bridge_);
    // The view's size request is the window's minimum size.
    gtk_widget_set_size_request(GTK_WIDGET(view_), kWindowMinWidth, kWindowMinHeight);
    // Held until the window takes it.
    g_object_ref_sink(view_);
    // The page's first commands may arrive before the window opens.
    services_.reader_scope = &reader_scope_;
    services_.credentials = &credentials_;
    services_.http = &http_;
    services_.endpoints = &endpoints_;  // the public hosts: the window cannot change them
    services_.url_opener = &url_opener_;
    webkit_web_view_load_uri(view_, (s(kAppOrigin) + "/index.html").c_str());
    note(options_.trace, "page load requested");
  }

  void open_window() {
    if (window_ != nullptr) return;
    note(options_.trace, "activate");
    window_ = GTK_WINDOW(gtk_application_window_new(app_.get()));
    gtk_window_set_title(window_, s(kWindowTitle).c_str());
    gtk_widget_set_name(GTK_WIDGET(window_), s(kWindowLabel).c_str());
    gtk_window_set_default_size(window_, kWindowWidth, kWindowHeight);
    gtk_window_set_child(window_, GTK_WIDGET(view_));
    g_object_unref(view_);
    g_signal_connect(window_, "close-request",
                     G_CALLBACK(+[](GtkWindow*, gpointer self) -> gboolean {
                       static_cast<DesktopShell*>(self)->quit();
                       return FALSE;
                     }),
                     this);
    dialogs_ = std::make_unique<platform::GtkFileDialogs>(window_, run_on_main);
    dialogs_ready_.store(dialogs_.get(), std::memory_order_release);

    gtk_window_present(window_);
    note(options_.trace, "window presented");
  }

  // Test builds only: WebKitWebDriver starts the program with the remote
  // inspector's address in its environment and asks for a browsing context,
  // which is the one window's view.
  void allow_automation() {
    webkit_web_context_set_automation_allowed(web_context_.get(), TRUE);
    g_signal_connect(
        web_context_.get(), "automation-started",
        G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
          WebKitApplicationInfo* info = webkit_application_info_new();
          webkit_application_info_set_name(info, s(kProductName).c_str());
          webkit_automation_session_set_application_info(session, info);
          webkit_application_info_unref(info);
          g_signal_connect(session, "create-web-view",
                           G_CALLBACK(+[](WebKitAutomationSession*, gpointer shell) {
                             return static_cast<DesktopShell*>(shell)->view_;
                           }),
                           self);
        }),
        this);
  }

  // Ends the program now: a running command or an open dialog does not hold
  // it back, and the web process is stopped rather than left to finish its
  // script.
  void quit() {
    if (view_ != nullptr) webkit_web_view_terminate_web_process(view_);
    g_application_quit(G_APPLICATION(app_.get()));
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      const std::string_view uri =
          webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
      // The window's document is our page, whatever a frame asks its top
      // to become; and a frame response the view cannot show would turn
      // into a download, which a reader never starts.
      const bool foreign_top =
          webkit_response_policy_decision_is_main_frame_main_resource(response) &&
          !uri.starts_with(s(kAppOrigin) + "/");
      if (foreign_top || !webkit_response_policy_decision_is_mime_type_supported(response)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const std::string_view uri =
        webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // The window shows our page and the documents it frames, nothing else.
    // The reader's extracted view and empty view are srcdoc frames, which
    // navigate to about:srcdoc.
    if (uri.starts_with(s(kAppOrigin) + "/") || uri.starts_with(s(kFileOrigin) + "/") ||
        uri == "about:blank" || uri == "about:srcdoc" || uri.starts_with("blob:") ||
        uri.starts_with("data:")) {
      return FALSE;
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static gboolean on_process_message(WebKitUserContentManager*, JSCValue* value,
                                     WebKitScriptMessageReply* reply, gpointer data) {
    auto* self = static_cast<DesktopShell*>(data);
    const std::string name = message_text(value);
    if (name == "restart") {
      // The path resolved at start-up: after an update it names the new
      // program.
      if (auto started = updater::start_program(self->options_.executable); !started) {
        webkit_script_message_reply_return_error_message(reply, started.error().c_str());
        return TRUE;
      }
    } else if (name != "exit") {
      webkit_script_message_reply_return_error_message(reply, "Unknown process action.");
      return TRUE;
    }
    platform::glib::ObjectPtr<JSCValue> done(jsc_value_new_null(jsc_value_get_context(value)));
    webkit_script_message_reply_return_value(reply, done.get());
    self->quit();
    return TRUE;
  }

  DesktopOptions options_;
  platform::AllowSet reader_scope_;
  platform::SecretCredentialStore credentials_;
  platform::CurlHttpClient http_;
  const platform::ServiceEndpoints endpoints_ = window_endpoints();
  platform::GioUrlOpener url_opener_;
  // The services every call gets (dialogs aside: dialogs_ready_).
  commands::CommandContext services_;
  std::atomic<platform::FileDialogs*> dialogs_ready_{nullptr};
  std::unique_ptr<platform::GtkFileDialogs> dialogs_;
  SchemeState scheme_state_;
  PageEvents page_events_;  // before the bridge and the updater, which use it
  // Reports to the page events; ends after the bridge's command thread.
  jobs::JobRunner jobs_{jobs::all_job_kinds(&http_, &endpoints_), &page_events_};
  Bridge bridge_;
  UpdaterBridge updater_;
  platform::glib::ObjectPtr<GtkApplication> app_;
  platform::glib::ObjectPtr<WebKitNetworkSession> session_;
  platform::glib::ObjectPtr<WebKitWebContext> web_context_;
  GtkWindow* window_ = nullptr;    // owned by the application
  WebKitWebView* view_ = nullptr;  // owned by the window
};

}  // namespace

Result<int> run_desktop(int argc, char** argv, DesktopOptions options) {
  // With the web view composited on the CPU, GTK's GL renderer only adds
  // memory (about 80 MB of the UI process); a renderer chosen by the user
  // still wins.
  g_setenv("GSK_RENDERER", "cairo", FALSE);
  // Every frame the page draws passes through buffers the size of the view.
  // With glibc's defaults the heap's top was given back to the system after
  // each frame and taken again for the next, page fault by page fault: a
  // third of this process's time while an answer streamed in. The view's few
  // buffers now stay in the heap between frames.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
  if (!gtk_init_check()) return fail("cannot open the display");
  note(options.trace, "gtk initialised");
  if (!options.runner) {
    options.runner = [](commands::CommandContext& context, const std::string& name,
                        const nlohmann::json& args) {
#ifdef ORVANE_AUTOMATION
      // The window tests' program also has the test-only commands.
      return commands::dispatch_with_test_commands(context, name, args);
#else
      return commands::dispatch(context, name, args);
#endif
    };
  }
  // Lives until the process ends: the command thread may still be running
  // when the window closes, and nothing is torn down at exit.
  auto* shell = new DesktopShell(std::move(options));
  return shell->run(argc, argv);
}

}  // namespace orvane::shell
