#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>

#include "application/state.hpp"
#include "presentation/app_context.hpp"
#include "presentation/commands.hpp"
#include "support/handle.hpp"
#include "support/result.hpp"

namespace talvoren::presentation {

class PageConnection;

template <class T>
using GObjectRef = support::Handle<T*, g_object_unref>;

// Called once, on the main thread, when the window's life ends: success when it is closed (by the
// page or the window manager), else why the page can no longer be shown. The launcher ends the
// process there; should it return, the window is destroyed.
using WindowEnded = std::function<void(support::Status)>;

// The launcher's window: one web view that shows the embedded page from talvoren://localhost/,
// with the host object injected before the page's scripts and the commands dispatched to
// `dispatch_command`. Lives on the GTK main thread; GTK must be initialised.
class LauncherWindow {
 public:
  LauncherWindow(const ApplicationContext& context, application::ApplicationState& state,
                 std::shared_ptr<AdapterFactory> adapters, GtkApplication* application,
                 WindowEnded ended);
  ~LauncherWindow();
  LauncherWindow(const LauncherWindow&) = delete;
  LauncherWindow& operator=(const LauncherWindow&) = delete;

  GtkWindow* window() const { return window_; }
  WebKitWebView* web_view() const { return web_view_; }

 private:
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value,
                             WebKitScriptMessageReply* reply, LauncherWindow* self);
  static void on_page_request(WebKitURISchemeRequest* request, LauncherWindow* self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, LauncherWindow* self);
  static void on_destroy(GtkWidget* widget, LauncherWindow* self);
  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, LauncherWindow* self);
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                        LauncherWindow* self);
  void end(support::Status ended);
  void handle_message(JSCValue* value, WebKitScriptMessageReply* reply);
  void run_window_operation(WindowOperation operation);
  bool is_page_uri(const char* uri) const;

  const ApplicationContext& context_;
  application::ApplicationState& state_;
  std::shared_ptr<AdapterFactory> adapters_;
  WindowEnded ended_;
  std::shared_ptr<PageConnection> connection_;
  GObjectRef<WebKitWebContext> web_context_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* web_view_ = nullptr;
  bool page_shown_ = false;  // the page's document has been committed
};

// Builds and runs the window application; `ended` is called when its window's life ends. Returns
// the application's exit status should its loop end otherwise.
support::Result<int> run_window_application(const ApplicationContext& context,
                                            application::ApplicationState& state,
                                            std::shared_ptr<AdapterFactory> adapters,
                                            WindowEnded ended);

}  // namespace talvoren::presentation
