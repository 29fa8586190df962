// Shared helpers of the settings-screen tests: the bundle's pictures and texts on the virtual
// clock with a key window (no application), a table that shows given cells, and lookups of the
// views a screen shows.
#pragma once

#include "MainScreenTestKit.h"
#include "UiTestKit.h"

#include "Platform/base/RunLoop.h"
#include "Platform/base/Sandbox.h"
#include "Platform/base/Settings.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/TableView.h"
#include "Platform/ui/Window.h"

#include <functional>
#include <string>
#include <vector>

// A table data source that shows the cells it is given, one section.
class GivenCells : public Object, public TableViewDataSource, public TableViewDelegate {
public:
  std::vector<Ref<TableViewCell>> cells;
  long tableView_numberOfRowsInSection(const Ref<TableView> &, long) override { return long(cells.size()); }
  Ref<TableViewCell> tableView_cellForRowAtIndexPath(const Ref<TableView> &, const IndexPath &ip) override {
    return cells.at(size_t(ip.row));
  }
};

// Cells and screens made without the application (a sandbox with settings, the bundle, a
// 24-hour clock) in a key window 320 x 480.
class SettingsViewFixture : public ScreenFixture {
protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    window = make<Window>();
    window->initWithFrame(rectMake(0, 0, 320, 480));
    window->makeKeyAndVisible();
  }
  void TearDown() override {
    if (auto fr = Responder::currentFirstResponder())
      fr->resignFirstResponder();
    window.reset();
    ScreenFixture::TearDown();
  }

  // A grouped 320 x 416 table in the window showing the cells.
  Ref<TableView> tableWith(std::vector<Ref<TableViewCell>> cells) {
    source = make<GivenCells>();
    source->cells = std::move(cells);
    auto table = make<TableView>();
    table->initWithFrame_style(rectMake(0, 0, 320, 416), TableViewStyle::Grouped);
    table->setDataSource(source);
    table->setDelegate(source);
    window->addSubview(table);
    table->reloadData();
    window->layoutTree();
    return table;
  }

  Ref<Window> window;
  Ref<GivenCells> source;
};

// The first view under root (depth first) of the class for which pred holds.
template <class T> Ref<T> findView(const Ref<View> &root, const std::function<bool(const T &)> &pred = {}) {
  if (!root)
    return nullptr;
  if (auto t = std::dynamic_pointer_cast<T>(root))
    if (!pred || pred(*t))
      return t;
  for (const auto &sub : root->subviews())
    if (auto found = findView<T>(sub, pred))
      return found;
  return nullptr;
}

// The visible label or button showing exactly that text under root.
inline Ref<View> viewWithText(const Ref<View> &root, const std::string &text) {
  return findView<View>(root,
                        [&](const View &v) { return v.isVisibleOnScreen() && v.consoleText() == text; });
}
