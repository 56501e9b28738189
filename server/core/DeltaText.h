#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <string_view>
#include <vector>

namespace server {

/// The changes of an apply as the text they came in, each parsed when it is read: a delta of
/// many rows costs little more than its text, never one tree of all its rows. The text must
/// outlive this.
class DeltaText {
public:
    /// `delta` is the JSON text of the delta; raises RpcError (bad params) when it is not an
    /// array.
    explicit DeltaText(std::string_view delta);

    std::size_t size() const { return m_changes.size(); }
    /// The change at `i`, parsed afresh.
    nlohmann::json operator[](std::size_t i) const;

    class Iterator {
    public:
        Iterator(const DeltaText *delta, std::size_t i) : m_delta(delta), m_i(i) {}
        nlohmann::json operator*() const;
        Iterator &operator++() {
            ++m_i;
            return *this;
        }
        bool operator!=(const Iterator &other) const { return m_i != other.m_i; }

    private:
        const DeltaText *m_delta;
        std::size_t m_i;
    };
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, m_changes.size()}; }

private:
    std::vector<std::string_view> m_changes;
};

} // namespace server
