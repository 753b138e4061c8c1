#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "application/state.hpp"
#include "presentation/app_context.hpp"
#include "presentation/commands.hpp"
#include "support/handle.hpp"

namespace talvoren::presentation {

class PageConnection;

template <class T>
using GObjectRef = support::Handle<T*, g_object_unref>;

// The launcher's window: one web view that shows the embedded page from talvoren://localhost/,
// with the host object injected before the page's scripts and the commands dispatched to
// `dispatch_command`. Lives on the GTK main thread; GTK must be initialised.
class LauncherWindow {
 public:
  LauncherWindow(const ApplicationContext& context, application::ApplicationState& state,
                 std::shared_ptr<AdapterFactory> adapters, GtkApplication* application);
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
  void handle_message(JSCValue* value, WebKitScriptMessageReply* reply);
  void run_window_operation(WindowOperation operation);
  bool is_page_uri(const char* uri) const;

  const ApplicationContext& context_;
  application::ApplicationState& state_;
  std::shared_ptr<AdapterFactory> adapters_;
  std::shared_ptr<PageConnection> connection_;
  GObjectRef<WebKitWebContext> web_context_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* web_view_ = nullptr;
  bool page_shown_ = false;  // the page's document has been committed
};

// Builds and runs the window application until its window closes; returns its exit status.
support::Result<int> run_window_application(const ApplicationContext& context,
                                            application::ApplicationState& state,
                                            std::shared_ptr<AdapterFactory> adapters);

}  // namespace talvoren::presentation
