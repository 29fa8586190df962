// Shared helpers of the settings-screen tests: screens on the bundle's pictures and texts on the
// virtual clock, in a key window without the application or over the main screen of a launched
// one; a table that shows given cells; lookups of the views a screen shows.
#pragma once

#include "SandboxFixture.h"
#include "UiTestKit.h"

#include "App/LarkwaveConsole.h"
#include "Classes/mainscreen/MotionWindow.h"

#include "Classes/core/LarkwaveAppDelegate.h"
#include "Platform/base/Localization.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Sandbox.h"
#include "Platform/base/Settings.h"
#include "Platform/ui/AlertView.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/TabBarController.h"
#include "Platform/ui/TableView.h"
#include "Platform/ui/Window.h"

#include <functional>
#include <string>
#include <vector>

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
    window = ui_test::makeKeyWindow();
  }
  void TearDown() override {
    ui_test::resignFirstResponder();
    AlertView::dismissAllForTesting();
    nav.reset();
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

  // A screen pushed (without animation) on a navigation controller over a plain root, shown in
  // the window.
  template <class T> Ref<T> pushed(const Ref<T> &screen) {
    if (!nav) {
      auto root = make<ViewController>();
      root->init();
      nav = make<NavigationController>();
      nav->initWithRootViewController(root);
      window->setRootViewController(nav);
    }
    nav->pushViewController_animated(screen, false);
    window->layoutTree();
    return screen;
  }
  // Back on the top screen's bar, then the pop's end.
  void tapBack() {
    auto back = viewWithText(nav->navigationBar(), "Back");
    ASSERT_TRUE(back) << "no back button";
    ui_test::tap(back);
    RunLoop::main().advance(1);
  }
  // A row of a table, tapped as a person taps it.
  static void tapRow(const Ref<TableView> &table, long row, long section = 0) {
    auto ip = IndexPath::indexPathForRow_inSection(row, section);
    table->scrollToRowAtIndexPath_atScrollPosition_animated(ip, TableViewScrollPosition::Middle, false);
    auto cell = table->cellForRowAtIndexPath(ip);
    ASSERT_TRUE(cell) << "row " << row << " of section " << section << " is not shown";
    ui_test::tap(cell);
    RunLoop::main().advance(0.5);
  }

  Ref<Window> window;
  Ref<GivenCells> source;
  Ref<NavigationController> nav;
};

// Helpers over a fixture with a launched application (`app`, `advance`): the settings tabs
// presented over the main screen as its settings button presents them, and taps on what they
// show.
template <class Base> class SettingsOver : public Base {
protected:
  void TearDown() override {
    AlertView::dismissAllForTesting();
    outer.reset();
    Base::TearDown();
  }
  // Opens the settings on a tab (0 alarms, 1 sleep timer) over the launched application.
  void openSettingsTabs(long tab) {
    outer = LarkwaveConsole::openSettingsTabs(tab);
    ASSERT_TRUE(outer) << "no main screen to open the settings over";
    this->advance(1);
  }
  Ref<Window> window() const { return this->app->motionWindow(); }
  Ref<ViewController> top() const { return outer->topViewController(); }
  // The screen on top, laid out as the window shows it.
  template <class T> Ref<T> topAs() const {
    window()->layoutTree();
    return std::dynamic_pointer_cast<T>(outer->visibleViewController());
  }
  // The root screen of a tab.
  template <class T> Ref<T> tabRoot(long tab) const {
    auto tabs = std::dynamic_pointer_cast<TabBarController>(outer->viewControllers().front());
    auto nav = std::dynamic_pointer_cast<NavigationController>(tabs->viewControllers().at(size_t(tab)));
    return std::dynamic_pointer_cast<T>(nav->viewControllers().front());
  }
  // The visible view showing the text (a row, a button, a label).
  Ref<View> shown(const std::string &text) const { return viewWithText(window(), text); }
  void tapText(const std::string &text, double settle = 1) {
    auto v = shown(text);
    ASSERT_TRUE(v) << "nothing shows \"" << text << "\"";
    ui_test::tap(v);
    this->advance(settle);
  }
  void pressAlert(long index) {
    auto alert = AlertView::topAlert();
    ASSERT_TRUE(alert) << "no alert";
    alert->pressButtonAtIndex(index);
    this->advance(0.5);
  }

  Ref<NavigationController> outer;
};

// The alarm fixture's application with the settings tabs.
class SettingsAppFixture : public SettingsOver<AlarmFixture> {
protected:
  // Launches when not launched yet, then opens the settings on the tab.
  void openSettings(long tab) {
    if (!app)
      start();
    openSettingsTabs(tab);
  }
};
