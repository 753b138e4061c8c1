/*
 * Builds a GTK window holding one WebKit web view, serves the embedded page files to it over a
 * custom URI scheme, and injects the host script into the page's top frame before its own scripts
 * run. Messages from the page come through a script message handler with reply: window operations
 * are answered and acted on at once, and all other calls are wrapped in a WindowRequest and passed
 * to dispatch_command along with a PageConnection for sending events back. Answers and events may
 * start on any thread, but on_main_thread queues them so that they touch WebKit only on the GTK
 * main thread. run_window_application initialises GTK, builds the window on the first activate,
 * and runs the loop until the window's end is reported.
 */
#include "presentation/window_host.hpp"

#include <fmt/format.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "presentation/host_message.hpp"
#include "presentation/host_script.hpp"
#include "presentation/texts.hpp"
#include "presentation/window_icon.hpp"
#include "support/handle.hpp"
#include "support/json_writer.hpp"

namespace talvoren::presentation {
namespace {

using support::json::string_value;

// Scheme whose requests go to on_page_request; the constructor registers it as secure and
// CORS-enabled before anything is loaded.
constexpr std::string_view PAGE_SCHEME = "talvoren";

using ReplyRef = support::Handle<WebKitScriptMessageReply*, webkit_script_message_reply_unref>;
using GText = support::Handle<char*, g_free>;

// Runs `job` on the GTK main thread at its next turn, in the order of the calls, whichever
// thread asks; never on the calling thread.
void on_main_thread(std::move_only_function<void()> job) {
  using Job = std::move_only_function<void()>;
  // Attaching to the default main context (nullptr) is what puts the job on the main thread; an
  // idle source at default priority runs on a later loop iteration, never inside this call.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<Job*>(data))();
        // The source runs once; GLib then calls the destroy function above, which deletes the
        // heap-held job.
        return G_SOURCE_REMOVE;
      },
      new Job(std::move(job)), [](gpointer data) { delete static_cast<Job*>(data); });
  g_source_attach(source, nullptr);
  // The attached context keeps its own reference, so dropping ours leaves the source pending.
  g_source_unref(source);
}

// A page call waiting for its answer. The reply object is only touched on the main thread.
class WindowRequest final : public CommandRequest {
 public:
  // Takes its own references on the reply and the JS context so that both outlive the signal
  // handler that delivered the message; they are released only once the answering job has run.
  WindowRequest(HostMessage message, WebKitScriptMessageReply* reply, JSCContext* context)
      : message_(std::move(message)),
        reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  // A request dropped unanswered, for example by a command that never settles, still rejects with
  // the command's name rather than leaving the page without a reply.
  ~WindowRequest() override {
    if (reply_) {
      reject(string_value(fmt::format(text::unanswered, message_.name)));
    }
  }
  WindowRequest(const WindowRequest&) = delete;
  WindowRequest& operator=(const WindowRequest&) = delete;

  std::string_view command() const override { return message_.name; }
  std::string_view arguments() const override { return message_.arguments; }
  void resolve(std::string json) override { answer(true, std::move(json)); }
  void reject(std::string json) override { answer(false, std::move(json)); }

 private:
  // The first answer wins: moving reply_ into the job empties it, so any later resolve, reject or
  // the destructor returns here. `json` goes in as raw text and must already be JSON; for example
  // resolve("42") sends {"ok":true,"value":42}, and reject("\"x\"") sends
  // {"ok":false,"error":"x"}.
  void answer(bool ok, std::string json) {
    if (!reply_) {
      return;
    }
    std::string envelope = ok ? fmt::format(R"({{"ok":true,"value":{}}})", json)
                              : fmt::format(R"({{"ok":false,"error":{}}})", json);
    on_main_thread([reply = std::move(reply_), context = std::move(context_),
                    envelope = std::move(envelope)] {
      // The envelope goes back as a JavaScript string built in the message's own context, not as a
      // parsed object.
      GObjectRef<JSCValue> value(jsc_value_new_string(context.get(), envelope.c_str()));
      webkit_script_message_reply_return_value(reply.get(), value.get());
    });
  }

  HostMessage message_;
  ReplyRef reply_;
  GObjectRef<JSCContext> context_;
};

// Answers straight away through a request with an empty HostMessage; because resolve or reject
// empties the reply, the destructor that runs afterwards sends nothing more.
void answer_now(WebKitScriptMessageReply* reply, JSCValue* message, bool ok, std::string json) {
  HostMessage none;
  WindowRequest request(std::move(none), reply, jsc_value_get_context(message));
  ok ? request.resolve(std::move(json)) : request.reject(std::move(json));
}

void set_window_icon(GtkWindow* window) {
  const auto pixels = window_icon_rgba();
  // Wraps the icon bytes as a 32×32 RGB image with alpha at 8 bits per sample, with each row 32 ×
  // 4 = 128 bytes, and with no function to free them.
  const GObjectRef<GdkPixbuf> icon(gdk_pixbuf_new_from_data(
      pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, WINDOW_ICON_SIZE, WINDOW_ICON_SIZE,
      WINDOW_ICON_SIZE * 4, nullptr, nullptr));
  gtk_window_set_icon(window, icon.get());
}

void set_window_background(GtkWindow* window, const MainWindowSettings& settings) {
  const GObjectRef<GtkCssProvider> css(gtk_css_provider_new());
  const auto& [red, green, blue, alpha] = settings.background;
  // The background bytes are in the range 0 to 255; red, green and blue go into CSS as they are,
  // and alpha is scaled to the range 0 to 1, so 255 becomes 1 and 0 becomes 0.
  const std::string rule = fmt::format("window {{ background-color: rgba({},{},{},{}); }}", red,
                                       green, blue, alpha / 255.0);
  gtk_css_provider_load_from_data(css.get(), rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                 GTK_STYLE_PROVIDER(css.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// Moves the body onto the heap; the GBytes points into that string and deletes it when its last
// reference goes, so the stream reads the body without another copy. The caller owns the returned
// stream, and the stream holds the only remaining reference to the bytes.
GInputStream* body_stream(std::string body) {
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer data) { delete static_cast<std::string*>(data); },
                                             owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  return stream;
}

}  // namespace

// The running window as the sender of events. The web view is only touched on the main thread,
// and is gone once the window is.
class PageConnection final : public EventChannel,
                             public std::enable_shared_from_this<PageConnection> {
 public:
  explicit PageConnection(WebKitWebView* view) : view_(view) {}

  // Builds the script from the quoted event name and the raw payload JSON, then queues it for the
  // main thread. Capturing shared_from_this keeps the connection alive until the job runs, which
  // is why it must be owned by a shared_ptr. If the window has gone by then, the event is dropped;
  // either way the call reports success.
  support::Status emit(std::string_view event, std::string payload_json) override {
    std::string script = fmt::format(DISPATCH_CALL, string_value(event), payload_json);
    on_main_thread([self = shared_from_this(), script = std::move(script)] {
      if (self->view_ != nullptr) {
        webkit_web_view_evaluate_javascript(self->view_, script.data(),
                                            static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
      }
    });
    return {};
  }

  // Called from on_destroy on the main thread, so any queued job that runs later finds a null
  // view.
  void detach() { view_ = nullptr; }

 private:
  WebKitWebView* view_;
};

LauncherWindow::LauncherWindow(const ApplicationContext& context,
                               application::ApplicationState& state,
                               std::shared_ptr<AdapterFactory> adapters, GtkApplication* application,
                               WindowEnded ended)
    : context_(context), state_(state), adapters_(std::move(adapters)), ended_(std::move(ended)),
      web_context_(webkit_web_context_new()) {
  // Copied to get a NUL-terminated string for the C API.
  const std::string scheme(PAGE_SCHEME);
  webkit_web_context_register_uri_scheme(
      web_context_.get(), scheme.c_str(),
      reinterpret_cast<WebKitURISchemeRequestCallback>(&LauncherWindow::on_page_request), this,
      nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  const GObjectRef<WebKitUserContentManager> content(webkit_user_content_manager_new());
  const std::string page_pattern = context_.page_origin + "/*";
  const char* const allowed[] = {page_pattern.c_str(), nullptr};
  const std::string source(host_script());
  WebKitUserScript* script = webkit_user_script_new(
      source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
  webkit_user_content_manager_add_script(content.get(), script);
  webkit_user_script_unref(script);
  const std::string handler(MESSAGE_HANDLER);
  // The detailed signal name limits on_message to messages sent to this handler. It is connected
  // before the handler is registered so that no message can arrive without a receiver.
  g_signal_connect(content.get(), fmt::format("script-message-with-reply-received::{}", handler).c_str(),
                   G_CALLBACK(&LauncherWindow::on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(),
                                                                         handler.c_str(), nullptr);

  // The view takes its own reference on the content manager; the local ref `content` drops at the
  // end of the constructor.
  web_view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(),
                                           "user-content-manager", content.get(), nullptr));
  connection_ = std::make_shared<PageConnection>(web_view_);
  const auto& settings = context_.window;
  // The same RGBA bytes are scaled to the range 0 to 1 for GDK, for example 255 to 1.0, so the
  // view shows the window's colour before the page paints.
  const GdkRGBA background{settings.background[0] / 255.0, settings.background[1] / 255.0,
                           settings.background[2] / 255.0, settings.background[3] / 255.0};
  webkit_web_view_set_background_color(web_view_, &background);
  gtk_widget_set_size_request(GTK_WIDGET(web_view_), settings.width, settings.height);
  g_signal_connect(web_view_, "decide-policy", G_CALLBACK(&LauncherWindow::on_decide_policy), this);
  g_signal_connect(web_view_, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, LauncherWindow* self) {
                     // Latches on the first committed load and never resets; on_decide_policy then
                     // refuses every later navigation.
                     self->page_shown_ = self->page_shown_ || event == WEBKIT_LOAD_COMMITTED;
                   }),
                   this);
  // The web view's own menu (back, forward, reload, in English) has nothing for this page, and its
  // reload would rebuild the page in the middle of a run.
  g_signal_connect(web_view_, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                  gpointer) -> gboolean { return TRUE; }),
                   nullptr);
  // Without its web process the window shows a frame that no longer answers, its close button
  // included, while a run would go on behind it.
  g_signal_connect(web_view_, "web-process-terminated",
                   G_CALLBACK(&LauncherWindow::on_web_process_terminated), this);
  // The web process starts with the load; the window is built while it comes up.
  const std::string page = fmt::format("{}/{}", context_.page_origin, settings.page);
  webkit_web_view_load_uri(web_view_, page.c_str());

  // With an application the window is registered with it, and the application keeps running while
  // the window exists; without one, a plain toplevel is made.
  window_ = application != nullptr ? GTK_WINDOW(gtk_application_window_new(application))
                                   : GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  const std::string title(settings.title);
  gtk_window_set_title(window_, title.c_str());
  gtk_window_set_decorated(window_, settings.decorations);
  gtk_window_set_resizable(window_, settings.resizable);
  gtk_window_set_position(window_, settings.centred ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
  set_window_background(window_, settings);
  set_window_icon(window_);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(web_view_));
  // on_destroy clears the pointers, whoever destroys the window; delete-event turns a close from
  // the window manager into end().
  g_signal_connect(window_, "destroy", G_CALLBACK(&LauncherWindow::on_destroy), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(&LauncherWindow::on_delete), this);

  gtk_widget_show_all(GTK_WIDGET(window_));
}

// When the window still exists, destroying it here runs on_destroy, which detaches the connection
// and clears both pointers.
LauncherWindow::~LauncherWindow() {
  if (web_view_ != nullptr) {
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(web_view_), this);
  }
  if (window_ != nullptr) {
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
}

bool LauncherWindow::is_page_uri(const char* uri) const {
  const std::string_view text = uri != nullptr ? uri : "";
  return text.starts_with(context_.page_origin) && text.size() > context_.page_origin.size() &&
         text[context_.page_origin.size()] == '/';
}

// Needs web_view_ still set, which holds because it is cleared only here. After this, no late
// message, termination signal or queued event reaches this object through the view.
void LauncherWindow::on_destroy(GtkWidget*, LauncherWindow* self) {
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(self->web_view_),
                                       self);
  // The web process ends with the view; that is no longer news.
  g_signal_handlers_disconnect_by_data(self->web_view_, self);
  self->connection_->detach();
  self->window_ = nullptr;
  self->web_view_ = nullptr;
}

// Returning TRUE stops GTK's own destroy; end() reports a success first and destroys the window
// only if the callback returns.
gboolean LauncherWindow::on_delete(GtkWidget*, GdkEvent*, LauncherWindow* self) {
  self->end({});
  return TRUE;
}

// Maps the termination reason to a text: the memory-limit and by-API reasons have their own texts,
// and any other reason counts as a crash.
void LauncherWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                               LauncherWindow* self) {
  std::string_view why = text::web_process_crashed;
  if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT) {
    why = text::web_process_out_of_memory;
  } else if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
    why = text::web_process_stopped;
  }
  self->end(support::failure(std::string(why)));
}

// Called straight from the handler that learns of the end: no later turn of the main loop and no
// teardown of the window and its web view stands between a close and the end of the process.
void LauncherWindow::end(support::Status ended) {
  // Clearing ended_ before the call means the callback runs at most once, even when end is entered
  // again, for instance by a close that arrives after a process end.
  if (ended_) {
    std::exchange(ended_, {})(std::move(ended));
  }
  if (window_ != nullptr) {
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
}

void LauncherWindow::on_page_request(WebKitURISchemeRequest* request, LauncherWindow* self) {
  // URIs outside the page origin get a plain 404 with no Content-Security-Policy and are never
  // passed to serve_page_file.
  PageResponse page = self->is_page_uri(webkit_uri_scheme_request_get_uri(request))
                          ? serve_page_file(self->context_.page_files,
                                            webkit_uri_scheme_request_get_path(request),
                                            self->context_.content_security_policy)
                          : PageResponse{404, "text/plain", "Not Found", {}};
  // The length is read before the body is moved into the stream.
  const auto length = static_cast<gint64>(page.body.size());
  const GObjectRef<GInputStream> stream(body_stream(std::move(page.body)));
  const GObjectRef<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(page.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), page.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Every response is marked not to be stored, so each load is served again by this handler.
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  if (!page.content_security_policy.empty()) {
    soup_message_headers_append(headers, "Content-Security-Policy",
                                page.content_security_policy.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Blocks every new-window request. It allows a navigation only while no document has been
// committed and only to a page URI, so exactly one load succeeds. Responses and other decisions
// return FALSE and are left to WebKit.
gboolean LauncherWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, LauncherWindow* self) {
  // The window shows the launcher's page and nothing else: no other origin, no new windows.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    // One document for the window's life: it holds the state of a run, which a reload, a step
    // through the history or a link, whatever asked for it, would start afresh while the run goes on.
    if (self->page_shown_ ||
        !self->is_page_uri(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)))) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

gboolean LauncherWindow::on_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, LauncherWindow* self) {
  self->handle_message(value, reply);
  // TRUE tells WebKit that the message is handled and that the reply, whose reference the request
  // keeps, will be answered.
  return TRUE;
}

void LauncherWindow::handle_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  // Only the launcher's own page may use the host.
  const char* uri = web_view_ != nullptr ? webkit_web_view_get_uri(web_view_) : nullptr;
  // Checks the view's current URI, not the message, so a page from any other origin is refused
  // before its text is parsed.
  if (!is_page_uri(uri)) {
    answer_now(reply, value, false,
               string_value(fmt::format(text::foreign_page, uri != nullptr ? uri : "")));
    return;
  }
  const GText text(jsc_value_to_string(value));
  auto message = parse_host_message(text ? text.get() : "");
  if (!message) {
    answer_now(reply, value, false, string_value(fmt::format(text::malformed_message, message.error())));
    return;
  }

  if (message->kind == HostMessage::Kind::Window) {
    for (const auto& [name, operation] : WINDOW_OPERATIONS) {
      if (message->name == name) {
        // Answered before acting because Close reaches end(), whose callback may end the process,
        // and after that no reply could be sent.
        answer_now(reply, value, true, "null");
        run_window_operation(operation);
        return;
      }
    }
    answer_now(reply, value, false, command_not_found(message->name));
    return;
  }

  std::unique_ptr<CommandRequest> request =
      std::make_unique<WindowRequest>(std::move(*message), reply, jsc_value_get_context(value));
  // The name is copied before dispatch because dispatch_command takes the request by reference and
  // may move it out, which would leave request empty.
  const std::string name(request->command());
  try {
    if (!dispatch_command(request, CommandContext{state_, connection_, adapters_})) {
      request->reject(command_not_found(name));
    }
  } catch (const std::exception& error) {
    // After an exception the request may already have been taken or answered; an answer that was
    // already given makes this reject do nothing.
    if (request) {
      request->reject(string_value(error.what()));
    }
  }
}

void LauncherWindow::run_window_operation(WindowOperation operation) {
  switch (operation) {
    case WindowOperation::Minimize:
      gtk_window_iconify(window_);
      break;
    case WindowOperation::Close:
      end({});
      break;
    case WindowOperation::StartDragging: {
      // Reads the pointer's current position on the screen and starts a move drag from there with
      // the primary button, as if that button had been pressed at that point.
      GdkDevice* pointer =
          gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window_))));
      gint x = 0;
      gint y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      gtk_window_begin_move_drag(window_, GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
      break;
    }
  }
}

support::Result<int> run_window_application(const ApplicationContext& context,
                                            application::ApplicationState& state,
                                            std::shared_ptr<AdapterFactory> adapters,
                                            WindowEnded ended) {
  // The program and application names are set before GTK is initialised. Without a display,
  // initialisation fails and a failure is returned instead of a status.
  const std::string identifier(context.application.identifier);
  const std::string name(context.application.product_name);
  g_set_prgname(identifier.c_str());
  g_set_application_name(name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    return support::failure(std::string(text::no_display));
  }
  // NON_UNIQUE lets each launch run on its own instead of handing off to an instance that is
  // already running.
  const GObjectRef<GtkApplication> application(
      gtk_application_new(identifier.c_str(), G_APPLICATION_NON_UNIQUE));

  // Lives on this stack frame for the whole of g_application_run, which is why its address can be
  // the signal's data. It is declared after `application`, so the window is destroyed before the
  // last application reference drops.
  struct Launch {
    const ApplicationContext& context;
    application::ApplicationState& state;
    std::shared_ptr<AdapterFactory> adapters;
    WindowEnded ended;
    std::unique_ptr<LauncherWindow> window;
  } launch{context, state, std::move(adapters), std::move(ended), nullptr};
  g_signal_connect(application.get(), "activate",
                   G_CALLBACK(+[](GtkApplication* app, Launch* data) {
                     // Only the first activate builds the window; `ended` is moved into it, so
                     // later activates have nothing to build from and are ignored.
                     if (!data->window) {
                       data->window = std::make_unique<LauncherWindow>(
                           data->context, data->state, data->adapters, app, std::move(data->ended));
                     }
                   }),
                   &launch);
  const int status = g_application_run(G_APPLICATION(application.get()), 0, nullptr);
  // A nonzero exit status becomes a failure that names it; otherwise 0 is returned.
  if (status != 0) {
    return support::failure(fmt::format(text::application_status, status));
  }
  return status;
}

}  // namespace talvoren::presentation
