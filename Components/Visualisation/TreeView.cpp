#include "Components/Visualisation/TreeView.h"

#include <cstdlib>
#include <string>

#include "Framework/Base/Reporting.h"

namespace {

constexpr int kLineHeight = 14;
constexpr int kIndent = 18;
constexpr int kMarkerWidth = 12;
constexpr int kHitLineSpacing = 15;

std::string labelText(char marker, const char* name)
{
    return std::string(1, marker) + " " + (name ? name : "");
}

} // namespace

CVisTreeNode::CVisTreeNode(VisRenderRegion* region, const char* name, int left, int top, int depth, int displayLine,
                           CVisTreeNode* parent)
    : displayLine_(displayLine),
      label_(new Clabel(region, labelText('.', name).c_str(), left + depth * kIndent, top + displayLine * kLineHeight)),
      depth_(depth), parent_(parent)
{
}

CVisTreeNode::~CVisTreeNode() = default;

CVisTreeNode* CVisTreeNode::getChild(int i) const
{
    return i >= 0 && i < getNumChildren() ? children_[static_cast<size_t>(i)].get() : nullptr;
}

CVisTreeNode* CVisTreeNode::addChild(VisRenderRegion* region, const char* name, int left, int top)
{
    const int line = displayLine_ + getNumChildren() + 1;
    children_.push_back(std::make_unique<CVisTreeNode>(region, name, left, top, depth_ + 1, line, this));
    if (children_.size() == 1)
        setMarker('+');
    return children_.back().get();
}

CVisTreeNode* CVisTreeNode::removeChild(int i)
{
    if (!getChild(i))
        return nullptr;
    CVisTreeNode* child = children_[static_cast<size_t>(i)].release();
    children_.erase(children_.begin() + i);
    if (children_.empty())
        setMarker('.');
    return child;
}

CVisTreeNode* CVisTreeNode::findNode(const Clabel* label)
{
    if (label_.get() == label)
        return this;
    for (auto& child : children_)
        if (CVisTreeNode* found = child->findNode(label))
            return found;
    return nullptr;
}

CVisTreeNode* CVisTreeNode::findHitNode(int py)
{
    const int top = label_->getTop();
    if (top <= py && py <= top + kLineHeight)
        return this;
    if (expanded_)
        for (auto& child : children_)
            if (CVisTreeNode* found = child->findHitNode(py))
                return found;
    return nullptr;
}

int CVisTreeNode::expansionLines() const
{
    int lines = getNumChildren();
    for (const auto& child : children_)
        lines += child->visibleLines_;
    return lines;
}

void CVisTreeNode::addToVisibleLines(CVisTreeNode* top, int lines)
{
    for (CVisTreeNode* node = this; node; node = node->parent_) {
        node->visibleLines_ += lines;
        if (node == top)
            break;
    }
}

void CVisTreeNode::expand(CVisTreeNode* top)
{
    if (children_.empty() || expanded_)
        return;
    const int lines = expansionLines();
    addToVisibleLines(top, lines);
    bool passed = false;
    top->updateDispLineOffset(this, lines, passed);
    setMarker('-');
    expanded_ = true;
}

void CVisTreeNode::collapse(CVisTreeNode* top)
{
    if (children_.empty() || !expanded_)
        return;
    const int lines = expansionLines();
    if (visibleLines_ < lines)
        return;
    addToVisibleLines(top, -lines);
    bool passed = false;
    top->updateDispLineOffset(this, -lines, passed);
    setMarker('+');
    expanded_ = false;
}

void CVisTreeNode::updateDispLineOffset(const CVisTreeNode* passedNode, int lines, bool& passed)
{
    if (this == passedNode) {
        passed = true;
        return;
    }
    if (passed)
        moveLines(lines);
    for (auto& child : children_)
        child->updateDispLineOffset(passedNode, lines, passed);
}

void CVisTreeNode::moveLines(int lines)
{
    displayLine_ += lines;
    label_->setTop(label_->getTop() + lines * kLineHeight);
}

void CVisTreeNode::scroll(int lines)
{
    moveLines(lines);
    for (auto& child : children_)
        child->scroll(lines);
}

void CVisTreeNode::redrawTree(int viewTop, unsigned viewHeight)
{
    const int top = label_->getTop();
    if (top >= viewTop && int64_t{top} < int64_t{viewTop} + viewHeight)
        label_->redraw();
    if (expanded_)
        for (auto& child : children_)
            child->redrawTree(viewTop, viewHeight);
}

CTreeView::CTreeView(VisRenderRegion* region, const char* rootName, int left, int top, unsigned width,
                     unsigned height)
    : Cui(region, left, top, width, height),
      root_(std::make_unique<CVisTreeNode>(region, rootName, left, top, 0, 0, nullptr))
{
}

CTreeView::~CTreeView() = default;

Clabel* CTreeView::createChildLabel(Clabel* parentLabel, const char* name)
{
    CVisTreeNode* parent = parentLabel ? root_->findNode(parentLabel) : nullptr;
    if (!parent) {
        fab::report(fab::ReportSeverity::Error, "visualisation",
                    "In CTreeView::createChildLabel(). Parent label not found. Could not create child label '%s' in "
                    "the treeView!",
                    name ? name : "");
        return nullptr;
    }
    ++numLabels_;
    return parent->addChild(region_, name, left_, top_)->getLabel();
}

CVisTreeNode* CTreeView::findLabel(const Clabel* label) const
{
    return root_->findNode(label);
}

void CTreeView::expand(Clabel* label)
{
    if (CVisTreeNode* node = label ? root_->findNode(label) : root_.get())
        node->expand(root_.get());
    redraw();
}

void CTreeView::collapse(Clabel* label)
{
    if (CVisTreeNode* node = label ? root_->findNode(label) : root_.get())
        node->collapse(root_.get());
    redraw();
}

Clabel* CTreeView::getHitLabel(int px, int py, bool& selectedOut)
{
    if (!root_ || int64_t{px} > width_ || int64_t{py} > height_ || py > numLabels_ * kHitLineSpacing)
        return nullptr;
    if (scrollUpButtonHit(px, py) || scrollDownButtonHit(px, py))
        return nullptr;
    CVisTreeNode* hit = root_->findHitNode(py);
    if (!hit)
        return nullptr;
    Clabel* label = hit->getLabel();
    const int labelLeft = label->getLeft();
    if (labelLeft < px && px <= labelLeft + kMarkerWidth && hit->getNumChildren() > 0) {
        selectedOut = false;
        if (hit->isExpanded())
            hit->collapse(root_.get());
        else
            hit->expand(root_.get());
        return label;
    }
    selectedOut = true;
    if (hit == selected_)
        return label;
    if (selected_) {
        selected_->setSelected(false);
        selected_->getLabel()->setBackground(region_->mapRGB(0, 0, 0));
    }
    selected_ = hit;
    hit->setSelected(true);
    label->setBackground(region_->mapRGB(0, 10, 250));
    return label;
}

bool CTreeView::canScrollUp() const
{
    return getRootLabel()->getTop() < top_;
}

bool CTreeView::canScrollDown() const
{
    return int64_t{kLineHeight} * getNumVisibleLabels() >= int64_t{height_};
}

bool CTreeView::scroll(bool up)
{
    if (up ? !canScrollUp() : !canScrollDown())
        return false;
    root_->scroll(up ? 1 : -1);
    return true;
}

bool CTreeView::scrollWithButtons(int px, int py)
{
    if (scrollUpButtonHit(px, py)) {
        scrollUpButton_->setState(true);
        scroll(true);
        return true;
    }
    if (scrollDownButtonHit(px, py)) {
        scrollDownButton_->setState(true);
        scroll(false);
        return true;
    }
    return false;
}

bool CTreeView::scrollUpButtonHit(int px, int py) const
{
    return scrollUpButton_ && scrollUpButton_->contains(px, py);
}

bool CTreeView::scrollDownButtonHit(int px, int py) const
{
    return scrollDownButton_ && scrollDownButton_->contains(px, py);
}

void CTreeView::dimScrollButtons()
{
    if (scrollUpButton_)
        scrollUpButton_->setState(false);
    if (scrollDownButton_)
        scrollDownButton_->setState(false);
}

int CTreeView::getNumVisibleLabels() const
{
    return root_->getVisibleLines() - std::abs(root_->getDisplayLine()) + 1;
}

bool CTreeView::redraw()
{
    const bool overflows = int64_t{root_->getVisibleLines()} * kLineHeight > int64_t{height_} ||
                           getRootLabel()->getTop() < top_;
    if (overflows) {
        // The hint shows on the first redraw after the content starts to overflow.
        if (hintLabel_) {
            hintLabel_.reset();
        } else if (!scrollUpButton_ && !scrollDownButton_) {
            hintLabel_ = std::make_unique<Clabel>(region_, "GRAB TO SCROLL", 6, static_cast<int>(height_ / 2));
            hintLabel_->setForeground(region_->mapRGB(200, 200, 200));
            hintLabel_->setBackground(region_->mapRGB(200, 10, 10));
        }
        const int buttonLeft = static_cast<int>(width_) - 30;
        constexpr unsigned kGreen = 3;
        if (!scrollUpButton_)
            scrollUpButton_ = std::make_unique<Cbutton>(region_, buttonLeft, 6, 20, 10, false, kGreen);
        if (!scrollDownButton_)
            scrollDownButton_ =
                std::make_unique<Cbutton>(region_, buttonLeft, static_cast<int>(height_) - 16, 20, 10, false, kGreen);
        scrollUpButton_->redraw();
        scrollDownButton_->redraw();
    } else {
        scrollUpButton_.reset();
        scrollDownButton_.reset();
        hintLabel_.reset();
    }
    root_->redrawTree(top_, height_);
    if (hintLabel_)
        hintLabel_->redraw();
    drawn_ = true;
    return true;
}
