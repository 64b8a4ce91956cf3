// The doubly linked lists of a text table: nodes with a virtual destructor
// and next / prev links, between two sentinel nodes. A node is a real
// element when both of its links are set (the head has no prev, the tail no
// next).
#pragma once

namespace keel {

struct ListNode {
    virtual ~ListNode() {}
    ListNode* next = nullptr;
    ListNode* prev = nullptr;
};

class NodeList {
public:
    NodeList() {
        head_.next = &tail_;
        tail_.prev = &head_;
    }
    // Destroys every element, from the last to the first.
    ~NodeList() { DestroyAll(); }
    NodeList(const NodeList&) = delete;
    NodeList& operator=(const NodeList&) = delete;

    // The first element, or null when the list is empty.
    ListNode* First() const { return head_.next != &tail_ ? head_.next : nullptr; }
    // The element after node, or null at the end.
    static ListNode* Next(const ListNode* node) { return node->next->next != nullptr ? node->next : nullptr; }

    // Links node in before at (an element or the tail) / after at (an element).
    static void LinkBefore(ListNode* at, ListNode* node) {
        node->prev = at->prev;
        node->next = at;
        at->prev->next = node;
        at->prev = node;
    }
    static void LinkAfter(ListNode* at, ListNode* node) { LinkBefore(at->next, node); }
    void PushBack(ListNode* node) { LinkBefore(&tail_, node); }

    // Takes node out of its list; the caller owns it afterwards.
    static void Unlink(ListNode* node) {
        node->prev->next = node->next;
        node->next->prev = node->prev;
        node->next = nullptr;
        node->prev = nullptr;
    }

    void DestroyAll() {
        while (tail_.prev != &head_) {
            ListNode* last = tail_.prev;
            Unlink(last);
            delete last;
        }
    }

private:
    ListNode head_;
    ListNode tail_;
};

}  // namespace keel
