// Owner of a chain of DER elements: frees it on every path.
#pragma once

#include "der/der_element.h"

namespace vesk {

class DerChain {
public:
    DerChain() = default;
    explicit DerChain(DerElement* head) noexcept : head_(head) {}
    ~DerChain() { DerFreeChain(head_); }
    DerChain(const DerChain&) = delete;
    DerChain& operator=(const DerChain&) = delete;

    DerElement* get() const noexcept { return head_; }
    DerElement* operator->() const noexcept { return head_; }
    explicit operator bool() const noexcept { return head_ != nullptr; }

    // Frees what is held and gives the place for an operation's output.
    DerElement** Receive() noexcept {
        reset();
        return &head_;
    }

    // Links one unlinked element after the last one.
    void Append(DerElement* element) noexcept {
        if (head_ == nullptr) {
            head_ = element;
        } else {
            DerElement* last = tail_ != nullptr ? tail_ : head_;
            while (last->next != nullptr) {
                last = last->next;
            }
            last->next = element;
        }
        tail_ = element;
    }

    DerElement* release() noexcept {
        DerElement* head = head_;
        head_ = nullptr;
        tail_ = nullptr;
        return head;
    }

    void reset() noexcept { DerFreeChain(release()); }

private:
    DerElement* head_ = nullptr;
    DerElement* tail_ = nullptr;
};

}  // namespace vesk
