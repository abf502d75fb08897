#pragma once

#include "Item.h"

#include <QHash>
#include <QUuid>

#include <cstddef>
#include <iterator>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tarvo {

// The shelf's items at one moment, newest first, with where each id is.
// Never changed once made, so the store hands the same list to every reader
// until its items change, and a reader keeps it without copying a long shelf.
//
// The items are held oldest first, so a list with one more newest item
// shares them with the list before it: it appends to the room left behind
// them, and each list reads only as many as it was made with. A new item
// costs a long shelf no more than a short one.
//
// An item changed in place (a copy completing, say) leaves the shared items
// as they are: the new list keeps the changed item beside them, until enough
// have changed that one copy of the whole list is cheaper to read.
class ItemList final {
public:
    // Newest first.
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Item;
        using difference_type = std::ptrdiff_t;
        using pointer = const Item*;
        using reference = const Item&;

        const_iterator() = default;
        const_iterator(const ItemList* list, std::size_t index) : m_list(list), m_index(index) {}

        reference operator*() const { return (*m_list)[m_index]; }
        pointer operator->() const { return &(*m_list)[m_index]; }
        reference operator[](difference_type n) const {
            return (*m_list)[std::size_t(difference_type(m_index) + n)];
        }
        const_iterator& operator++() {
            ++m_index;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator was = *this;
            ++m_index;
            return was;
        }
        const_iterator& operator--() {
            --m_index;
            return *this;
        }
        const_iterator operator--(int) {
            const_iterator was = *this;
            --m_index;
            return was;
        }
        const_iterator& operator+=(difference_type n) {
            m_index = std::size_t(difference_type(m_index) + n);
            return *this;
        }
        const_iterator& operator-=(difference_type n) { return *this += -n; }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return difference_type(a.m_index) - difference_type(b.m_index);
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a.m_index == b.m_index;
        }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) {
            return a.m_index <=> b.m_index;
        }

    private:
        const ItemList* m_list = nullptr;
        std::size_t m_index = 0;
    };
    using iterator = const_iterator;
    using value_type = Item;

    ItemList();
    explicit ItemList(std::vector<Item> items); // newest first

    static std::shared_ptr<const ItemList> make(std::vector<Item> items) {
        return std::make_shared<const ItemList>(std::move(items));
    }

    // This list with `item` in front. Shares the items when no other list
    // took the room behind them yet; else, or when full, copies them once
    // into twice the room.
    std::shared_ptr<const ItemList> withNewest(const Item& item) const;
    // This list with the item of `item`'s id replaced by `item`, in its
    // place; this list itself when it holds no such item.
    std::shared_ptr<const ItemList> withReplaced(const Item& item) const;
    // The ids of this list's items that `before` does not hold, newest
    // first. A list grown from `before` answers without looking at the rest.
    std::vector<QUuid> newSince(const ItemList& before) const;

    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, m_size); }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const Item& operator[](std::size_t index) const {
        const std::size_t place = m_size - 1 - index;
        if (m_replaced) {
            if (const auto found = m_replaced->find(place); found != m_replaced->end())
                return found->second;
        }
        return oldestFirst()[place];
    }
    const Item& front() const { return (*this)[0]; }
    const Item& back() const { return (*this)[m_size - 1]; }
    std::optional<std::size_t> indexOf(const QUuid& id) const;
    bool contains(const QUuid& id) const { return indexOf(id).has_value(); }

private:
    struct Shared {
        std::vector<Item> oldestFirst;    // never grows past its first capacity
        QHash<QUuid, std::size_t> places; // id to place in `oldestFirst`
    };

    // Place in `oldestFirst` to the item that stands there in this list.
    using Replaced = std::unordered_map<std::size_t, Item>;

    ItemList(std::shared_ptr<Shared> shared, std::size_t size,
             std::shared_ptr<const Replaced> replaced);
    const std::vector<Item>& oldestFirst() const { return m_shared->oldestFirst; }

    std::shared_ptr<Shared> m_shared;
    std::size_t m_size = 0;
    std::shared_ptr<const Replaced> m_replaced; // none until an item is replaced
};

} // namespace tarvo
