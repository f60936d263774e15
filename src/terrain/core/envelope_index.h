#pragma once

#include "terrain/core/grid_rules.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace tozelka::terrain_detail {


// Boxes in buckets of about the size of a typical box, so that the boxes at a place are found
// among a few rather than among thousands.
class EnvelopeIndex {
public:
    void build(std::vector<SecondBox> boxes)
    {
        m_boxes = std::move(boxes);
        if (m_boxes.empty())
            return;
        std::vector<double> widths;
        std::vector<double> heights;
        for (const SecondBox& b : m_boxes) {
            widths.push_back(b.east - b.west);
            heights.push_back(b.north - b.south);
        }
        std::nth_element(widths.begin(), widths.begin() + widths.size() / 2, widths.end());
        std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
        m_bucketWidth = std::max(widths[widths.size() / 2], 1e-3);
        m_bucketHeight = std::max(heights[heights.size() / 2], 1e-3);
        for (std::size_t i = 0; i < m_boxes.size(); ++i) {
            const Span s = span(m_boxes[i]);
            if (s.count() > kMaxBuckets) {
                m_large.push_back(i);
                continue;
            }
            for (std::int64_t c = s.c0; c <= s.c1; ++c)
                for (std::int64_t r = s.r0; r <= s.r1; ++r)
                    m_buckets[key(c, r)].push_back(i);
        }
    }

    // The boxes that meet `box` (touching counts), in index order.
    std::vector<std::size_t> query(const SecondBox& box) const
    {
        std::vector<std::size_t> found;
        const auto take = [&](std::size_t i) {
            if (intersects(m_boxes[i], box))
                found.push_back(i);
        };
        const Span s = span(box);
        if (s.count() > double(m_buckets.size())) {
            // A box wider than the buckets held (a query widened by the datum shift over tiles of
            // one cell): the held buckets are fewer to look through than the box's, so that a query
            // never costs more than the index holds, and one of a tile's size no more than its
            // neighbourhood.
            for (const auto& [k, held] : m_buckets) {
                const auto c = std::int64_t(std::int32_t(std::uint32_t(k >> 32)));
                const auto r = std::int64_t(std::int32_t(std::uint32_t(k)));
                if (c >= s.c0 && c <= s.c1 && r >= s.r0 && r <= s.r1)
                    for (const std::size_t i : held)
                        take(i);
            }
        } else {
            for (std::int64_t c = s.c0; c <= s.c1; ++c)
                for (std::int64_t r = s.r0; r <= s.r1; ++r)
                    if (const auto it = m_buckets.find(key(c, r)); it != m_buckets.end())
                        for (const std::size_t i : it->second)
                            take(i);
        }
        for (const std::size_t i : m_large)
            take(i);
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        return found;
    }

private:
    static constexpr std::int64_t kMaxBuckets = 4096;
    struct Span {
        std::int64_t c0, c1, r0, r1;
        // In doubles: a tile as far across as a damaged sheet may say, over buckets of a
        // thousandth of a second, has more than 2^63 of them.
        double count() const { return (double(c1 - c0) + 1) * (double(r1 - r0) + 1); }
    };
    Span span(const SecondBox& b) const
    {
        const auto at = [](double v, double size) { return std::int64_t(std::floor(v / size)); };
        return {at(b.west, m_bucketWidth), at(b.east, m_bucketWidth), at(b.south, m_bucketHeight),
                at(b.north, m_bucketHeight)};
    }
    static std::uint64_t key(std::int64_t c, std::int64_t r)
    {
        return (std::uint64_t(std::uint32_t(c)) << 32) | std::uint32_t(r);
    }

    std::vector<SecondBox> m_boxes;
    double m_bucketWidth = 1;
    double m_bucketHeight = 1;
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> m_buckets;
    std::vector<std::size_t> m_large;
};

} // namespace tozelka::terrain_detail
