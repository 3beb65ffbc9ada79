// PageView: the web view that shows the embedded page, and the only way in from it.
//
// - The page's scheme serves the asset table: each asset with its media type, its
//   length, the Content-Security-Policy header and "nosniff"; any other path is 404
//   text/plain.
// - Navigation is locked to the page's origin: every other address, in any frame, is
//   refused before it is requested, and the page can open no window. Frames the page
//   makes may be about:blank or about:srcdoc; a top document that becomes one is
//   replaced by the start page at once.
// - The command bridge (see page_scripts.h) hands each call of the page's top frame
//   to `invoke`, on the main thread, and answers the page with the envelope `invoke`
//   replies. Whether the call comes from the page's own origin is read from the view
//   that sent it.
// - The page's own documents load only as a view's top document, never in a frame,
//   not even one the page makes itself.
// - Local storage lives under `data_folder` and is kept across restarts; without a data
//   or a cache folder the view keeps everything in memory and writes no file.
// - The base object prototype is frozen in every frame before its own code runs.
// - The web processes run in WebKit's bubblewrap sandbox.
// - With `automation`, a WebDriver session may drive views made like this one (the
//   same context, scripts, settings and locks), each in a window of its own.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "shell/served_assets.h"

namespace brenmar {

// Answers one call; may be called later, from any thread, exactly once.
using EnvelopeReply = std::function<void(std::string envelope)>;
// One message of the page, as JSON text ({"name", "args"} unless the page sent
// something else); `own_page` is false when the view shows another origin, which the
// gate then refuses without running work.
using InvokeHandler = std::function<void(std::string message_json, bool own_page, EnvelopeReply reply)>;

struct PageViewConfig {
  ServedAssetLookup assets;
  std::string content_policy;
  // Local storage and the web cache, absolute; with either missing nothing is kept.
  std::filesystem::path data_folder;
  std::filesystem::path cache_folder;
  InvokeHandler invoke;
  // Object.freeze(Object.prototype) in every frame before its own code runs.
  bool freeze_prototype = true;
  bool automation = false;
};

// Call before any thread starts: the web processes WebKit starts later read the
// environment. The page is painted on the web process's own thread instead of a pool
// of painting threads, each of which holds a GL context with its own shader programs
// and caches (about 20 MiB each on a software GL); the page is small and mostly still,
// so the pool buys no speed. A value already in the environment is kept.
void prepare_page_painting();

class PageView {
 public:
  explicit PageView(PageViewConfig config);
  ~PageView();
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;

  WebKitWebView* view() const { return view_; }
  GtkWidget* widget() const { return GTK_WIDGET(view_); }
  // Loads "brenmar://app/index.html".
  void load_start_page();

  // Set by the shell: gives a new window for a WebDriver session's view.
  std::function<void(GtkWidget* view)> on_automation_view;

 private:
  struct Callbacks;
  // A content manager with the page's scripts and the command handler, for one view.
  WebKitUserContentManager* make_content();
  PageViewConfig config_;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

}  // namespace brenmar
