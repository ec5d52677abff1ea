#pragma once

// A scrollable tree of labels, internal to the visualisation component. Lines are
// 14 pixels apart; the view is expected at its region's origin.

#include "Components/Visualisation/Widgets.h"

#include <memory>
#include <vector>

class CVisTreeNode {
public:
    CVisTreeNode(VisRenderRegion* region, const char* name, int left, int top, int depth, int displayLine,
                 CVisTreeNode* parent);
    ~CVisTreeNode();
    CVisTreeNode(const CVisTreeNode&) = delete;
    CVisTreeNode& operator=(const CVisTreeNode&) = delete;

    Clabel* getLabel() const { return label_.get(); }
    void setLabelChar(unsigned pos, char ch) { label_->setLabelChar(pos, ch); }
    CVisTreeNode* getChild(int i) const;
    CVisTreeNode* getParent() const { return parent_; }
    int getNumChildren() const { return static_cast<int>(children_.size()); }
    int getNodeLevel() const { return depth_; }
    int getDisplayLine() const { return displayLine_; }
    int getVisibleLines() const { return visibleLines_; }
    bool isExpanded() const { return expanded_; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected) { selected_ = selected; }

    // A child below the last one, its label placed from the view's origin (left, top).
    CVisTreeNode* addChild(VisRenderRegion* region, const char* name, int left, int top);
    // Takes the child out of the list without destroying it.
    CVisTreeNode* removeChild(int i);
    // Searches the whole subtree, collapsed parts included.
    CVisTreeNode* findNode(const Clabel* label);
    // The first node, through expanded nodes only, whose label spans py.
    CVisTreeNode* findHitNode(int py);
    // With `top` the node the shift of following lines starts from.
    void expand(CVisTreeNode* top);
    void collapse(CVisTreeNode* top);
    // Moves the whole subtree by `lines`.
    void scroll(int lines);
    // Redraws the labels of the shown nodes whose top lies in [viewTop, viewTop + viewHeight).
    void redrawTree(int viewTop, unsigned viewHeight);
    // Moves by `lines` every node after `passedNode` in depth-first order from this one,
    // the passed node's own subtree excepted.
    void updateDispLineOffset(const CVisTreeNode* passedNode, int lines, bool& passed);

private:
    void setMarker(char marker) { label_->setLabelChar(0, marker); }
    void moveLines(int lines);
    // The lines that expanding this node adds.
    int expansionLines() const;
    void addToVisibleLines(CVisTreeNode* top, int lines);

    int displayLine_;
    std::unique_ptr<Clabel> label_;
    bool selected_ = false;
    bool expanded_ = false;
    int depth_;
    CVisTreeNode* parent_;
    std::vector<std::unique_ptr<CVisTreeNode>> children_;
    int visibleLines_ = 0;
};

class CTreeView : public Cui {
public:
    CTreeView(VisRenderRegion* region, const char* rootName, int left, int top, unsigned width, unsigned height);
    ~CTreeView() override;

    // Null, with a message on standard error, when the parent is not in the tree.
    Clabel* createChildLabel(Clabel* parentLabel, const char* name);
    Clabel* getRootLabel() const { return root_->getLabel(); }
    CVisTreeNode* findLabel(const Clabel* label) const;
    // A null label names the root; a label not in the tree changes nothing.
    void expand(Clabel* label);
    void collapse(Clabel* label);
    // Toggles a node clicked on its marker (selectedOut false) or selects the label.
    Clabel* getHitLabel(int px, int py, bool& selectedOut);
    bool scrollWithButtons(int px, int py);
    bool scrollUpButtonHit(int px, int py) const;
    bool scrollDownButtonHit(int px, int py) const;
    // Up moves the content down one line; false when refused.
    bool scroll(bool up);
    void dimScrollButtons();
    int getNumVisibleLabels() const;
    bool redraw() override;

    // For the view's user; the view does not read it.
    bool userFlag = false;

private:
    bool canScrollUp() const;
    bool canScrollDown() const;

    std::unique_ptr<Cbutton> scrollUpButton_;
    std::unique_ptr<Cbutton> scrollDownButton_;
    std::unique_ptr<Clabel> hintLabel_;
    std::unique_ptr<CVisTreeNode> root_;
    CVisTreeNode* selected_ = nullptr;
    int numLabels_ = 1;
};
