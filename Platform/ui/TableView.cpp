/*
 * Shows a scrolling list of rows in sections while keeping cells on screen only for the rows in
 * view. reloadData asks the data source for the counts, computeGeometry turns counts and heights
 * into positions in content coordinates, and layoutCells compares the visible bounds with them to
 * make, keep or pool cells. Touches, swipes and edit controls are mapped back to rows through the
 * same geometry and the visible_ map. The geometry is built from rowCounts_, so the counts must be
 * current before it is computed.
 */
#include "Platform/ui/TableView.h"

#include "Platform/base/Log.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kGroupedInset = 10;
constexpr double kGroupedSectionGap = 10;
// Rows just outside the visible part get cells too, so short scrolls show filled rows.
constexpr double kPrefetch = 0;
} // namespace

// By default rows can be moved when the data source is also an Object that answers to the move
// selector. The cast gives null for one that is not an Object, and the answer is then no.
bool TableViewDataSource::tableView_canMoveRowAtIndexPath(const Ref<TableView> &, const IndexPath &) {
  auto *o = dynamic_cast<Object *>(this);
  return o && o->respondsToSelector("tableView:moveRowAtIndexPath:toIndexPath:");
}

double TableViewDelegate::tableView_heightForRowAtIndexPath(const Ref<TableView> &tableView,
                                                            const IndexPath &) {
  return tableView->rowHeight();
}

void TableView::initWithFrame_style(const Rect &frame, TableViewStyle style) {
  style_ = style;
  ScrollView::initWithFrame(frame);
  setBackgroundColor(style == TableViewStyle::Grouped ? Color::rgba(0.77, 0.8, 0.85, 1)
                                                      : Color::whiteColor());
  if (style == TableViewStyle::Grouped) {
    sectionHeaderHeight_ = 10;
    sectionFooterHeight_ = 10;
  }
  setAlwaysBounceVertical(true);
}

void TableView::setDelegate(const Ref<TableViewDelegate> &d) {
  tableDelegate_ = d;
  ScrollView::setDelegate(d);
}

void TableView::setTableHeaderView(const Ref<View> &v) {
  if (tableHeaderView_)
    tableHeaderView_->removeFromSuperview();
  tableHeaderView_ = v;
  if (v)
    addSubview(v);
  // Before the first load there is nothing to update, as reloadData will place the header. Later,
  // a new header height moves all the rows, so the geometry is redone before the cells are laid
  // out.
  if (loaded_) {
    computeGeometry();
    layoutCells();
  }
}

void TableView::setTableFooterView(const Ref<View> &v) {
  if (tableFooterView_)
    tableFooterView_->removeFromSuperview();
  tableFooterView_ = v;
  if (v)
    addSubview(v);
  if (loaded_) {
    computeGeometry();
    layoutCells();
  }
}

long TableView::numberOfRowsInSection(long section) const {
  if (section < 0 || section >= long(rowCounts_.size()))
    return 0;
  return rowCounts_[size_t(section)];
}

// ---- Geometry ------------------------------------------------------------------------------

double TableView::headerHeightFor(long section, bool footer) {
  Ref<TableView> me = self<TableView>();
  auto d = tableDelegate();
  auto ds = dataSource();
  // A height below zero means the delegate gave none, and the style decides. Grouped sections get
  // 46 for a titled header, 30 for a titled footer and a gap otherwise; a plain section with
  // neither title nor view gets 0, which keeps layoutCells from making a view.
  double h = -1;
  if (d)
    h = footer ? d->tableView_heightForFooterInSection(me, section)
               : d->tableView_heightForHeaderInSection(me, section);
  if (h >= 0)
    return h;
  // The view is only tested for here and then let go; headerViewFor asks for it again when it is
  // to be shown, so the delegate can be called more than once per section.
  bool hasView = d && (footer ? d->tableView_viewForFooterInSection(me, section)
                              : d->tableView_viewForHeaderInSection(me, section)) != nullptr;
  std::string title = ds ? (footer ? ds->tableView_titleForFooterInSection(me, section)
                                   : ds->tableView_titleForHeaderInSection(me, section))
                         : "";
  if (style_ == TableViewStyle::Grouped) {
    if (!title.empty())
      return footer ? 30 : 46;
    return footer ? sectionFooterHeight_ : (section == 0 ? kGroupedSectionGap : sectionHeaderHeight_);
  }
  if (hasView || !title.empty())
    return footer ? sectionFooterHeight_ : sectionHeaderHeight_;
  return 0;
}

// Walks down the content once, with y as the running top. A grouped section starting at 0 with a
// header and footer of 10 and two rows of 44 has row tops 10 and 54, its footer at 98 and its
// bottom at 108, where the next section starts.
void TableView::computeGeometry() {
  Ref<TableView> me = self<TableView>();
  auto d = tableDelegate();
  geometry_.assign(rowCounts_.size(), SectionGeometry{});
  double y = tableHeaderView_ ? tableHeaderView_->frame().height() : 0;
  if (tableHeaderView_)
    tableHeaderView_->setFrame(rectMake(0, 0, bounds().width(), tableHeaderView_->frame().height()));
  for (size_t s = 0; s < rowCounts_.size(); ++s) {
    auto &g = geometry_[s];
    g.top = y;
    g.headerHeight = headerHeightFor(long(s), false);
    y += g.headerHeight;
    g.rowTops.reserve(size_t(rowCounts_[s]));
    g.rowHeights.reserve(size_t(rowCounts_[s]));
    for (long r = 0; r < rowCounts_[s]; ++r) {
      double h = d ? d->tableView_heightForRowAtIndexPath(me, {long(s), r}) : rowHeight_;
      // The rows' tops only grow, so the rows in view are found by halving (a height below
      // zero, or none at all, is an empty row).
      if (!(h > 0))
        h = 0;
      g.rowTops.push_back(y);
      g.rowHeights.push_back(h);
      y += h;
    }
    g.footerHeight = headerHeightFor(long(s), true);
    y += g.footerHeight;
    g.bottom = y;
  }
  if (tableFooterView_) {
    tableFooterView_->setFrame(rectMake(0, y, bounds().width(), tableFooterView_->frame().height()));
    y += tableFooterView_->frame().height();
  }
  // The width stored here is what layoutSubviews later compares with the bounds to notice a
  // resize.
  setContentSize({bounds().width(), y});
}

Rect TableView::rectForRowAtIndexPath(const IndexPath &ip) const {
  // An index outside the geometry gives an empty rectangle, which the scrolling method takes as
  // nothing to do.
  if (ip.section < 0 || ip.section >= long(geometry_.size()))
    return Rect{};
  auto &g = geometry_[size_t(ip.section)];
  if (ip.row < 0 || ip.row >= long(g.rowTops.size()))
    return Rect{};
  // Grouped rows are set in on both sides: 320 wide gives x 10 and width 300.
  double inset = style_ == TableViewStyle::Grouped ? kGroupedInset : 0;
  return rectMake(inset, g.rowTops[size_t(ip.row)], bounds().width() - 2 * inset,
                  g.rowHeights[size_t(ip.row)]);
}

Rect TableView::rectForSection(long section) const {
  if (section < 0 || section >= long(geometry_.size()))
    return Rect{};
  auto &g = geometry_[size_t(section)];
  return rectMake(0, g.top, bounds().width(), g.bottom - g.top);
}

Rect TableView::rectForHeaderInSection(long section) const {
  if (section < 0 || section >= long(geometry_.size()))
    return Rect{};
  auto &g = geometry_[size_t(section)];
  return rectMake(0, g.top, bounds().width(), g.headerHeight);
}

// The first row of the section whose bottom is below y (the rows' count when none is).
size_t TableView::firstRowEndingBelow(const SectionGeometry &g, double y) {
  // Halving finds the first top beyond y, then the loop steps back. With rows of 44 at 0, 44 and
  // 88, y 50 finds index 2 and steps back to 1, whose bottom 88 is past 50. At y 44 the result is
  // also 1, as a row ending exactly at y does not count.
  auto it = std::upper_bound(g.rowTops.begin(), g.rowTops.end(), y);
  size_t r = size_t(it - g.rowTops.begin());
  // Rows from r on start below y; the one before may still reach past it.
  while (r > 0 && g.rowTops[r - 1] + g.rowHeights[r - 1] > y)
    --r;
  return r;
}

IndexPath TableView::indexPathForRowAtPoint(Point p) const {
  for (size_t s = 0; s < geometry_.size(); ++s) {
    auto &g = geometry_[s];
    // Ranges are half open, so a point on the border of two sections belongs to the lower one. A
    // point on a header or footer matches no row and ends as none; x plays no part.
    if (p.y < g.top || p.y >= g.bottom)
      continue;
    for (size_t r = firstRowEndingBelow(g, p.y); r < g.rowTops.size() && g.rowTops[r] <= p.y; ++r)
      if (p.y >= g.rowTops[r] && p.y < g.rowTops[r] + g.rowHeights[r])
        return {long(s), long(r)};
  }
  return IndexPath::none();
}

// ---- Cells ---------------------------------------------------------------------------------

Ref<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string &identifier) {
  auto it = reusePool_.find(identifier);
  if (it == reusePool_.end() || it->second.empty())
    return nullptr;
  // The cell leaves the pool before it is handed out, so two rows cannot get the same one. The
  // last one put in comes out first.
  Ref<TableViewCell> c = it->second.back();
  it->second.pop_back();
  c->prepareForReuse();
  return c;
}

// Takes the cell off the screen and keeps it under its identifier, up to 32 for each; one with an
// empty identifier is not pooled. The entry in visible_ is left alone because the callers are
// looping over that map, so they must clear or replace it afterwards.
void TableView::enqueue(const Ref<TableViewCell> &cell) {
  cell->removeFromSuperview();
  if (!cell->reuseIdentifier().empty()) {
    auto &pool = reusePool_[cell->reuseIdentifier()];
    if (pool.size() < 32)
      pool.push_back(cell);
  }
}

Ref<TableViewCell> TableView::cellForRowAtIndexPath(const IndexPath &ip) const {
  // Finds only cells in view and gives null for the rest; the data source is not asked to make
  // one.
  auto it = visible_.find(ip);
  return it == visible_.end() ? nullptr : it->second;
}

std::vector<Ref<TableViewCell>> TableView::visibleCells() const {
  std::vector<Ref<TableViewCell>> out;
  for (auto &[ip, c] : visible_)
    out.push_back(c);
  return out;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
  std::vector<IndexPath> out;
  for (auto &[ip, c] : visible_)
    out.push_back(ip);
  return out;
}

IndexPath TableView::indexPathForCell(const TableViewCell *cell) const {
  // Searches by identity. The callbacks use this to learn where a cell is now, since its row may
  // have changed after they were set.
  for (auto &[ip, c] : visible_)
    if (c.get() == cell)
      return ip;
  return IndexPath::none();
}

// Shows the "Delete" button on the row of the cell (hiding one shown on another row); the
// button commits the delete through the data source.
void TableView::showDeleteConfirmation(const Ref<TableViewCell> &cell) {
  IndexPath at = indexPathForCell(cell.get());
  if (at.isNone())
    return;
  // Has to come before confirming_ is set, because it clears that field.
  hideDeleteConfirmation();
  confirming_ = at;
  Ref<TableView> me = self<TableView>();
  auto del = tableDelegate();
  std::string title =
      del ? del->tableView_titleForDeleteConfirmationButtonForRowAtIndexPath(me, at) : "Delete";
  // Both captures are weak: the table holds the cell and the cell holds this closure, so strong
  // ones would form a cycle.
  Weak<TableView> weak = me;
  Weak<TableViewCell> weakCell = cell;
  cell->showDeleteConfirmation_(title, [weak, weakCell] {
    auto t = weak.lock();
    auto c = weakCell.lock();
    if (!t || !c)
      return;
    // Looked up before the data source is called, since a commit may reload the table and send the
    // cell back to the pool.
    IndexPath where = t->indexPathForCell(c.get());
    t->hideDeleteConfirmation();
    if (where.isNone())
      return;
    if (auto src = t->dataSource())
      src->tableView_commitEditingStyle_forRowAtIndexPath(t, TableViewCellEditingStyle::Delete, where);
  });
}

void TableView::hideDeleteConfirmation() {
  if (!confirming_.isNone())
    if (auto c = cellForRowAtIndexPath(confirming_))
      c->hideDeleteConfirmation_();
  // Cleared even when the row has no cell in view, so that touchesEnded does not treat the next
  // tap as one that puts a button away.
  confirming_ = IndexPath::none();
}

void TableView::configureEditing(const Ref<TableViewCell> &cell, const IndexPath &ip) {
  Ref<TableView> me = self<TableView>();
  auto ds = dataSource();
  auto d = tableDelegate();
  if (!editing_) {
    cell->setEditing_animated(false, false);
    return;
  }
  bool canMove = ds && ds->tableView_canMoveRowAtIndexPath(me, ip);
  cell->setShowsReorderControl(canMove);
  cell->setEditing_animated(true, false);
  bool canEdit = ds ? ds->tableView_canEditRowAtIndexPath(me, ip) : false;
  TableViewCellEditingStyle style = TableViewCellEditingStyle::None;
  // Without a delegate to choose a style, a row that can be edited is offered a delete.
  if (canEdit)
    style = d ? d->tableView_editingStyleForRowAtIndexPath(me, ip) : TableViewCellEditingStyle::Delete;
  // A cell that turned indentation off itself (in its setEditing) keeps it off.
  cell->setShouldIndentWhileEditing(cell->shouldIndentWhileEditing() &&
                                    (d ? d->tableView_shouldIndentWhileEditingRowAtIndexPath(me, ip) : true));
  Weak<TableView> weak = me;
  Weak<TableViewCell> weakCell = cell;
  // The style is fixed now, while the row is looked up at the tap. An insert commits at once; the
  // other path goes through the confirmation.
  auto onControl = [weak, weakCell, style] {
    auto t = weak.lock();
    auto c = weakCell.lock();
    if (!t || !c)
      return;
    IndexPath at = t->indexPathForCell(c.get());
    if (at.isNone())
      return;
    if (style == TableViewCellEditingStyle::Insert) {
      if (auto src = t->dataSource())
        src->tableView_commitEditingStyle_forRowAtIndexPath(t, style, at);
      return;
    }
    // The round control asks for confirmation (a second tap takes it back); "Delete" commits.
    if (c->showingDeleteConfirmation())
      t->hideDeleteConfirmation();
    else
      t->showDeleteConfirmation(c);
  };
  auto onReorder = [weak, weakCell](TouchPhase phase, Point p) {
    auto t = weak.lock();
    auto c = weakCell.lock();
    if (t && c)
      t->reorderDrag(c, phase, p);
  };
  cell->setEditingControls_(style, canMove, onControl, onReorder);
}

Ref<TableViewCell> TableView::makeCell(const IndexPath &ip) {
  auto ds = dataSource();
  // With no data source there is no cell, and layoutCells passes over the row.
  if (!ds)
    return nullptr;
  Ref<TableView> me = self<TableView>();
  Ref<TableViewCell> cell = ds->tableView_cellForRowAtIndexPath(me, ip);
  if (!cell) {
    // A missing cell would end the program on the platform; an empty row is shown instead.
    Log::line("TableView: the data source gave no cell for row " + std::to_string(ip.row) + " of section " +
              std::to_string(ip.section));
    cell = make<TableViewCell>();
    // The empty identifier keeps this substitute out of the reuse pool.
    cell->initWithStyle_reuseIdentifier(TableViewCellStyle::Default, "");
  }
  Weak<TableView> weak = me;
  Weak<TableViewCell> weakCell = cell;
  // Set again each time, as a cell from the pool may come from another row. The row is found at
  // the tap and not captured.
  cell->onAccessoryButton_ = [weak, weakCell] {
    auto t = weak.lock();
    auto c = weakCell.lock();
    if (!t || !c)
      return;
    IndexPath at = t->indexPathForCell(c.get());
    if (auto d = t->tableDelegate(); d && !at.isNone())
      d->tableView_accessoryButtonTappedForRowWithIndexPath(t, at);
  };
  return cell;
}

Ref<View> TableView::headerViewFor(long section, bool footer) {
  Ref<TableView> me = self<TableView>();
  auto d = tableDelegate();
  auto ds = dataSource();
  if (d) {
    // A view from the delegate wins over a title from the data source.
    Ref<View> v = footer ? d->tableView_viewForFooterInSection(me, section)
                         : d->tableView_viewForHeaderInSection(me, section);
    if (v)
      return v;
  }
  std::string title = ds ? (footer ? ds->tableView_titleForFooterInSection(me, section)
                                   : ds->tableView_titleForHeaderInSection(me, section))
                         : "";
  if (title.empty())
    return nullptr;
  auto l = make<Label>();
  l->initWithFrame(Rect{});
  l->setText(title);
  if (style_ == TableViewStyle::Plain) {
    l->setBackgroundColor(Color::rgba(0.55, 0.6, 0.66, 0.9));
    l->setTextColor(Color::whiteColor());
    l->setFont(Font::boldSystemFontOfSize(18));
  } else {
    l->setBackgroundColor(Color::clear());
    l->setTextColor(Color::rgba(0.3, 0.34, 0.42, 1));
    l->setFont(footer ? Font::systemFontOfSize(15) : Font::boldSystemFontOfSize(17));
    l->setTextAlignment(footer ? TextAlignment::Center : TextAlignment::Left);
    l->setNumberOfLines(0);
  }
  return l;
}

void TableView::reloadData() {
  Ref<TableView> me = self<TableView>();
  auto ds = dataSource();
  // Set first, so that a layout pass started by a call below goes to layoutCells and not into
  // another reload.
  loaded_ = true;
  // The old cells go to the pool before layoutCells asks for new ones, so the data source can
  // reuse them.
  for (auto &[ip, c] : visible_)
    enqueue(c);
  visible_.clear();
  for (auto &[s, v] : headerViews_)
    v->removeFromSuperview();
  for (auto &[s, v] : footerViews_)
    v->removeFromSuperview();
  headerViews_.clear();
  footerViews_.clear();
  rowCounts_.clear();
  confirming_ = IndexPath::none();
  moving_ = IndexPath::none();
  movingCell_ = nullptr;
  if (ds) {
    // Negative counts become zero, as they are later turned into unsigned sizes, where -1 would be
    // a huge number.
    long sections = std::max(0L, ds->numberOfSectionsInTableView(me));
    for (long s = 0; s < sections; ++s)
      rowCounts_.push_back(std::max(0L, ds->tableView_numberOfRowsInSection(me, s)));
  }
  // The section is tested first because the row test indexes rowCounts_ with it. A selection that
  // still fits stays on the same index path, whatever row is there now.
  if (!selected_.isNone() && (selected_.section >= long(rowCounts_.size()) ||
                              selected_.row >= rowCounts_[size_t(selected_.section)]))
    selected_ = IndexPath::none();
  computeGeometry();
  // The offset stays where it was when the content still reaches that far.
  Point o = contentOffset();
  Point mx = maximumContentOffset();
  if (o.y > mx.y)
    setContentOffset({o.x, mx.y});
  layoutCells();
}

void TableView::layoutCells() {
  Ref<TableView> me = self<TableView>();
  Rect vis = bounds().insetBy(0, -kPrefetch);
  if (vis.isNull())
    vis = bounds();
  // Cells for the rows in view; the others go back to the pool.
  std::map<IndexPath, Ref<TableViewCell>> keep;
  std::vector<IndexPath> wanted;
  for (size_t s = 0; s < geometry_.size(); ++s) {
    auto &g = geometry_[s];
    // Sections wholly above or below the view are passed over; one that only touches the edge
    // counts as outside.
    if (g.bottom <= vis.minY() || g.top >= vis.maxY())
      continue;
    // Starts at the first row that reaches into view and stops at the first top past the lower
    // edge, so long sections are not walked in full. Rows of no height get no cell.
    for (size_t r = firstRowEndingBelow(g, vis.minY()); r < g.rowTops.size() && g.rowTops[r] < vis.maxY();
         ++r)
      if (g.rowHeights[r] > 0)
        wanted.push_back({long(s), long(r)});
  }
  // Runs before new cells are made, so those that just left the view are in the pool when the data
  // source asks for one.
  for (auto &[ip, c] : visible_)
    if (std::find(wanted.begin(), wanted.end(), ip) == wanted.end())
      enqueue(c);
    else
      keep[ip] = c;
  visible_ = keep;
  for (auto &ip : wanted) {
    Ref<TableViewCell> cell;
    auto it = visible_.find(ip);
    bool fresh = it == visible_.end();
    if (fresh) {
      cell = makeCell(ip);
      if (!cell)
        continue;
      // Entered before the delegate is told, so that looking up the cell by row, or the row by
      // cell, already works in its callback.
      visible_[ip] = cell;
    } else {
      cell = it->second;
    }
    Rect f = rectForRowAtIndexPath(ip);
    if (style_ == TableViewStyle::Grouped) {
      cell->layer()->setCornerRadius(0);
      cell->layer()->setBorderWidth(1);
      cell->layer()->setBorderColor(Color::rgba(0.67, 0.67, 0.67, 1));
    }
    if (cell != movingCell_) // a row being dragged by its grip follows the touch
      cell->setFrame(f);
    // Done once, when the cell comes into view; one that stays only gets its frame and layout. The
    // delegate is called after the selected state is set, so its changes are not overwritten here.
    if (fresh) {
      configureEditing(cell, ip);
      cell->setSelected(ip == selected_);
      if (auto d = tableDelegate())
        d->tableView_willDisplayCell_forRowAtIndexPath(me, cell, ip);
      if (cell->superview().get() != this)
        addSubview(cell);
    }
    cell->layoutIfNeeded();
  }
  // Section headers and footers in view.
  for (size_t s = 0; s < geometry_.size(); ++s) {
    auto &g = geometry_[s];
    // The first pass handles the header and the second the footer. Their views are made on
    // entering the view and dropped on leaving it, without a pool.
    for (int footer = 0; footer < 2; ++footer) {
      auto &views = footer ? footerViews_ : headerViews_;
      double h = footer ? g.footerHeight : g.headerHeight;
      double top = footer ? g.bottom - g.footerHeight : g.top;
      bool inView = h > 0 && top + h > vis.minY() && top < vis.maxY();
      auto it = views.find(long(s));
      if (!inView) {
        if (it != views.end()) {
          it->second->removeFromSuperview();
          views.erase(it);
        }
        continue;
      }
      if (it == views.end()) {
        Ref<View> v = headerViewFor(long(s), footer);
        if (!v)
          continue;
        it = views.emplace(long(s), v).first;
        addSubview(v);
      }
      // Grouped titles start 10 further in than the rows: 320 wide gives x 20 and width 280.
      double inset = style_ == TableViewStyle::Grouped ? kGroupedInset + 10 : 0;
      it->second->setFrame(rectMake(inset, top, bounds().width() - 2 * inset, h));
    }
  }
}

void TableView::layoutSubviews() {
  // The first layout pass does the first load, which leaves time to set the data source and
  // delegate.
  if (!loaded_) {
    reloadData();
    return;
  }
  // After a change of width, computeGeometry stores the new one in the content size, so the next
  // pass does not repeat the work. Half a point is allowed for rounding.
  if (std::fabs(contentSize().width - bounds().width()) > 0.5)
    computeGeometry();
  layoutCells();
}

void TableView::scrollToRowAtIndexPath_atScrollPosition_animated(const IndexPath &ip,
                                                                 TableViewScrollPosition pos, bool animated) {
  Rect r = rectForRowAtIndexPath(ip);
  // Covers an index out of range as well as a row of no height.
  if (r.isEmpty())
    return;
  Rect b = bounds();
  Point o = b.origin;
  switch (pos) {
  case TableViewScrollPosition::Top:
    o.y = r.y();
    break;
  case TableViewScrollPosition::Middle:
    o.y = r.midY() - b.height() / 2;
    break;
  case TableViewScrollPosition::Bottom:
    o.y = r.maxY() - b.height();
    break;
  case TableViewScrollPosition::None:
    // Scrolls no further than needed. With bounds from 100 to 500, a row from 480 to 524 gives an
    // offset of 124; a row fully in view changes nothing.
    if (r.minY() < b.minY())
      o.y = r.minY();
    else if (r.maxY() > b.maxY())
      o.y = r.maxY() - b.height();
    break;
  }
  Point mn = minimumContentOffset(), mx = maximumContentOffset();
  // Rows near either end may not be able to reach the asked position, so the offset is held to the
  // allowed range.
  o.y = std::clamp(o.y, mn.y, mx.y);
  setContentOffset_animated(o, animated);
  layoutCells();
}

// ---- Selection -----------------------------------------------------------------------------

void TableView::selectRowAtIndexPath_animated_scrollPosition(const IndexPath &ip, bool animated,
                                                             TableViewScrollPosition pos) {
  if (ip.isNone() || ip.section >= long(rowCounts_.size()) || ip.row >= rowCounts_[size_t(ip.section)])
    return;
  if (!selected_.isNone() && selected_ != ip)
    if (auto old = cellForRowAtIndexPath(selected_))
      old->setSelected_animated(false, animated);
  // Recorded even when the row has no cell, because layoutCells marks the cell once it comes into
  // view. The delegate is not told here; userSelectRow_ does that.
  selected_ = ip;
  if (pos != TableViewScrollPosition::None)
    scrollToRowAtIndexPath_atScrollPosition_animated(ip, pos, animated);
  if (auto c = cellForRowAtIndexPath(ip))
    c->setSelected_animated(true, animated);
}

void TableView::deselectRowAtIndexPath_animated(const IndexPath &ip, bool animated) {
  if (auto c = cellForRowAtIndexPath(ip))
    c->setSelected_animated(false, animated);
  if (selected_ == ip)
    selected_ = IndexPath::none();
}

void TableView::userSelectRow_(const IndexPath &ip0) {
  if (ip0.isNone())
    return;
  if (editing_ ? !allowsSelectionDuringEditing_ : !allowsSelection_)
    return;
  Ref<TableView> me = self<TableView>();
  auto d = tableDelegate();
  // The delegate may answer with another row, or with none to refuse the selection.
  IndexPath ip = d ? d->tableView_willSelectRowAtIndexPath(me, ip0) : ip0;
  if (ip.isNone())
    return;
  // The old row is cleared and reported before the new one is set. Tapping the selected row skips
  // this step but still reports the selection again.
  if (!selected_.isNone() && selected_ != ip) {
    IndexPath old = selected_;
    deselectRowAtIndexPath_animated(old, false);
    if (d)
      d->tableView_didDeselectRowAtIndexPath(me, old);
  }
  selectRowAtIndexPath_animated_scrollPosition(ip, false, TableViewScrollPosition::None);
  if (d)
    d->tableView_didSelectRowAtIndexPath(me, ip);
}

void TableView::touchesBegan(const TouchSet &touches, const Event *) {
  auto t = touches.anyObject();
  if (!t)
    return;
  touched_ = indexPathForRowAtPoint(t->locationInView(this));
  if (touched_.isNone())
    return;
  // touched_ is already set, so a tap can still put a delete button away when selection is off;
  // only the highlight is skipped.
  if (editing_ ? !allowsSelectionDuringEditing_ : !allowsSelection_)
    return;
  if (auto c = cellForRowAtIndexPath(touched_))
    c->setHighlighted(true);
}

void TableView::touchesMoved(const TouchSet &, const Event *) {}

void TableView::touchesEnded(const TouchSet &touches, const Event *) {
  auto t = touches.anyObject();
  // Taken and cleared first, so that the early returns below leave no old touch behind.
  IndexPath began = touched_;
  touched_ = IndexPath::none();
  if (began.isNone() || !t)
    return;
  if (auto c = cellForRowAtIndexPath(began))
    c->setHighlighted(false);
  // A tap elsewhere while a delete button shows only puts it away.
  if (!confirming_.isNone()) {
    hideDeleteConfirmation();
    return;
  }
  // Counts as a tap only if the finger lifts over the row where it went down.
  if (indexPathForRowAtPoint(t->locationInView(this)) == began)
    userSelectRow_(began);
}

void TableView::touchesCancelled(const TouchSet &, const Event *) {
  if (!touched_.isNone())
    if (auto c = cellForRowAtIndexPath(touched_))
      c->setHighlighted(false);
  touched_ = IndexPath::none();
}

// ---- Editing -------------------------------------------------------------------------------

void TableView::setEditing_animated(bool editing, bool) {
  if (editing == editing_)
    return;
  // Must run before the cells are set up for the new mode, while confirming_ still names the row
  // with the button.
  hideDeleteConfirmation();
  editing_ = editing;
  for (auto &[ip, c] : visible_)
    configureEditing(c, ip);
}

// ---- Scrolling, swipes and moving rows ------------------------------------------------------

void TableView::didScroll() {
  if (loaded_)
    layoutCells();
}

bool TableView::canSwipeToDeleteRow(const IndexPath &ip) {
  if (editing_ || ip.isNone() || ip.section >= long(rowCounts_.size()) ||
      ip.row >= rowCounts_[size_t(ip.section)])
    return false;
  auto ds = dataSource();
  // Casting a null pointer gives null, so the test below also covers having no data source.
  auto *o = dynamic_cast<Object *>(ds.get());
  if (!o || !o->respondsToSelector("tableView:commitEditingStyle:forRowAtIndexPath:"))
    return false;
  Ref<TableView> me = self<TableView>();
  if (!ds->tableView_canEditRowAtIndexPath(me, ip))
    return false;
  auto d = tableDelegate();
  return (d ? d->tableView_editingStyleForRowAtIndexPath(me, ip) : TableViewCellEditingStyle::Delete) ==
         TableViewCellEditingStyle::Delete;
}

bool TableView::userSwipeRow_(const IndexPath &ip) {
  auto cell = cellForRowAtIndexPath(ip);
  if (!cell || !canSwipeToDeleteRow(ip))
    return false;
  // The button is already there, so the swipe counts as handled without building it again.
  if (confirming_ == ip)
    return true;
  showDeleteConfirmation(cell);
  return true;
}

bool TableView::handleDrag_(TouchPhase phase, Point windowPoint) {
  // A swipe shows "Delete" once it has gone this far across the row.
  constexpr double kSwipeDistance = 30;
  if (phase == TouchPhase::Began) {
    dragKind_ = DragKind::Undecided;
    dragStartWindow_ = windowPoint;
    return true;
  }
  if (dragKind_ == DragKind::Undecided) {
    double dx = windowPoint.x - dragStartWindow_.x, dy = windowPoint.y - dragStartWindow_.y;
    IndexPath row = indexPathForRowAtPoint(convertPoint_fromView(dragStartWindow_, nullptr));
    // The first event after the start decides for the whole drag. Moving 12 across and 5 down on a
    // row that can be deleted is a swipe; equal distances, or a row that cannot be deleted, make
    // it a scroll.
    dragKind_ =
        std::fabs(dx) > std::fabs(dy) && canSwipeToDeleteRow(row) ? DragKind::Swipe : DragKind::Scroll;
    if (dragKind_ == DragKind::Scroll) {
      hideDeleteConfirmation();
      if (!isScrollEnabled())
        return false;
      // The base class has not been told of the start yet, so it is replayed from the original
      // point before the current event is passed on.
      ScrollView::handleDrag_(TouchPhase::Began, dragStartWindow_);
    }
  }
  if (dragKind_ == DragKind::Scroll)
    return isScrollEnabled() && ScrollView::handleDrag_(phase, windowPoint);
  // Only the distance at the end counts, in either direction: 29 does nothing and 30 shows the
  // button. The row is the one where the drag began.
  if (phase == TouchPhase::Ended && std::fabs(windowPoint.x - dragStartWindow_.x) >= kSwipeDistance)
    userSwipeRow_(indexPathForRowAtPoint(convertPoint_fromView(dragStartWindow_, nullptr)));
  return true;
}

// Where a row dragged by its reorder control to the content height y would go: the row under
// y in the section there (or the nearest section), before the delegate's say.
IndexPath TableView::proposedMoveDestination(const IndexPath &from, double y) const {
  if (geometry_.empty())
    return from;
  size_t s = 0;
  // Stops at the last section even when y lies below it, so a drop past the end still has a
  // target.
  while (s + 1 < geometry_.size() && y >= geometry_[s].bottom)
    ++s;
  const auto &g = geometry_[s];
  long rows = long(g.rowTops.size());
  // Into another section the row may also go after its last row.
  long last = long(s) == from.section ? rows - 1 : rows;
  long row = 0;
  while (row < rows && y >= g.rowTops[size_t(row)] + g.rowHeights[size_t(row)])
    ++row;
  // With three rows of 44 from 0, y 100 gives row 2. Below them all the loop ends at 3, which is
  // kept for a row from another section but becomes 2 within the same one. An empty section gives
  // 0.
  return {long(s), std::clamp(row, 0L, std::max(0L, last))};
}

void TableView::reorderDrag(const Ref<TableViewCell> &cell, TouchPhase phase, Point windowPoint) {
  Point p = convertPoint_fromView(windowPoint, nullptr);
  switch (phase) {
  case TouchPhase::Began: {
    moving_ = indexPathForCell(cell.get());
    if (moving_.isNone())
      return;
    movingCell_ = cell;
    // The gap between the cell's centre and the touch is kept so the cell does not jump: a centre
    // of 66 and a touch at 70 give -4, so a touch at 150 puts the centre at 146.
    moveGrab_ = cell->center().y - p.y;
    bringSubviewToFront(cell);
    return;
  }
  case TouchPhase::Moved:
  case TouchPhase::Stationary: {
    if (moving_.isNone() || movingCell_ != cell)
      return;
    // The centre is held within the content, which also bounds the y used for the drop.
    double y = std::clamp(p.y + moveGrab_, 0.0, std::max(0.0, contentSize().height));
    cell->setCenter({cell->center().x, y});
    return;
  }
  case TouchPhase::Ended:
  case TouchPhase::Cancelled: {
    if (moving_.isNone() || movingCell_ != cell)
      return;
    IndexPath from = moving_;
    // Cleared before the delegate and data source are called, so that a layout pass they cause
    // places this cell like any other. A cancelled drag leaves the target equal to the start and
    // the cell snaps back.
    moving_ = IndexPath::none();
    movingCell_ = nullptr;
    IndexPath to = from;
    if (phase == TouchPhase::Ended) {
      to = proposedMoveDestination(from, cell->center().y);
      Ref<TableView> me = self<TableView>();
      if (auto d = tableDelegate())
        to = d->tableView_targetIndexPathForMoveFromRowAtIndexPath_toProposedIndexPath(me, from, to);
    }
    if (to.isNone() || to == from) {
      cell->setFrame(rectForRowAtIndexPath(from));
      return;
    }
    // The data source must have moved its own data when this returns, because reloadData below
    // reads the rows afresh.
    if (auto ds = dataSource())
      ds->tableView_moveRowAtIndexPath_toIndexPath(self<TableView>(), from, to);
    // The selection follows the moved row, and has to do so before the reload marks the new cells.
    if (selected_ == from)
      selected_ = to;
    reloadData();
    return;
  }
  }
}
