#pragma once
// KTL::BBOX: axis-aligned box of grid points, both corners inclusive. A box
// whose maximum is below its minimum in some dimension is empty (invalid);
// measuring such a box is an internal error.
#include <cstdint>

#include "h/korvane_check_sys.h"
#include "suite/msg/msg.h"

namespace KTL {

struct DEFAULT_COORDINATE_SPACE {};

template <unsigned DIM, class T, class SPACE = DEFAULT_COORDINATE_SPACE>
class POINT {
public:
    POINT() : m_coords{} {}
    POINT(T x, T y)
        requires(DIM == 2)
        : m_coords{x, y} {}

    T& at(unsigned idim) { return m_coords[idim]; }
    const T& at(unsigned idim) const { return m_coords[idim]; }
    T& operator[](unsigned idim) { return m_coords[idim]; }
    const T& operator[](unsigned idim) const { return m_coords[idim]; }
    T x() const { return m_coords[0]; }
    T y() const
        requires(DIM >= 2)
    {
        return m_coords[1];
    }

    bool operator==(const POINT& other) const {
        for (unsigned d = 0; d < DIM; ++d)
            if (m_coords[d] != other.m_coords[d]) return false;
        return true;
    }

private:
    T m_coords[DIM];
};

// "(x, y)"; any stream type with operator<< for T and text.
template <class OS, unsigned DIM, class T, class SPACE>
OS& operator<<(OS& os, const POINT<DIM, T, SPACE>& p) {
    os << "(";
    for (unsigned d = 0; d < DIM; ++d) {
        if (d != 0) os << ", ";
        os << p.at(d);
    }
    os << ")";
    return os;
}

template <unsigned DIM, class T, class SPACE = DEFAULT_COORDINATE_SPACE>
class BBOX {
public:
    using POINT_TYPE = POINT<DIM, T, SPACE>;

    // The empty box: minimum 1, maximum 0 in every dimension.
    BBOX() {
        for (unsigned d = 0; d < DIM; ++d) {
            m_min_point.at(d) = 1;
            m_max_point.at(d) = 0;
        }
    }
    BBOX(const POINT_TYPE& min_point, const POINT_TYPE& max_point) : m_min_point(min_point), m_max_point(max_point) {}
    BBOX(T x1, T y1, T x2, T y2)
        requires(DIM == 2)
        : m_min_point(x1, y1), m_max_point(x2, y2) {}

    const POINT_TYPE& min_point() const { return m_min_point; }
    const POINT_TYPE& max_point() const { return m_max_point; }
    void set_min_point(const POINT_TYPE& p) { m_min_point = p; }
    void set_max_point(const POINT_TYPE& p) { m_max_point = p; }

    bool is_valid() const {
        for (unsigned d = 0; d < DIM; ++d)
            if (m_max_point.at(d) < m_min_point.at(d)) return false;
        return true;
    }

    // Grid points along dimension idim.
    T length(unsigned idim) const {
        KORVANE_CHECK(m_max_point.at(idim) >= m_min_point.at(idim));
        return m_max_point.at(idim) - m_min_point.at(idim) + 1;
    }
    T width() const { return length(0); }
    T height() const
        requires(DIM >= 2)
    {
        return length(1);
    }
    // Number of grid points; wide enough for a full device grid.
    std::int64_t area() const {
        std::int64_t points = 1;
        for (unsigned d = 0; d < DIM; ++d) points *= static_cast<std::int64_t>(length(d));
        return points;
    }

    bool contains(const POINT_TYPE& p) const {
        for (unsigned d = 0; d < DIM; ++d)
            if (p.at(d) < m_min_point.at(d) || p.at(d) > m_max_point.at(d)) return false;
        return true;
    }
    // Only a valid box is contained.
    bool contains(const BBOX& b) const { return b.is_valid() && contains(b.m_min_point) && contains(b.m_max_point); }

    // Grows to take in p; an empty box becomes the single point.
    void expand(const POINT_TYPE& p) {
        if (!is_valid()) {
            m_min_point = p;
            m_max_point = p;
            return;
        }
        for (unsigned d = 0; d < DIM; ++d) {
            if (p.at(d) < m_min_point.at(d)) m_min_point.at(d) = p.at(d);
            if (p.at(d) > m_max_point.at(d)) m_max_point.at(d) = p.at(d);
        }
    }
    void expand(const BBOX& b) {
        if (!b.is_valid()) return;
        if (!is_valid()) {
            *this = b;
            return;
        }
        expand(b.m_min_point);
        expand(b.m_max_point);
    }

    // The common part; not valid when the boxes do not overlap.
    BBOX intersect(const BBOX& b) const {
        BBOX r(m_min_point, m_max_point);
        for (unsigned d = 0; d < DIM; ++d) {
            if (b.m_min_point.at(d) > r.m_min_point.at(d)) r.m_min_point.at(d) = b.m_min_point.at(d);
            if (b.m_max_point.at(d) < r.m_max_point.at(d)) r.m_max_point.at(d) = b.m_max_point.at(d);
        }
        return r;
    }

    bool operator==(const BBOX& other) const {
        return m_min_point == other.m_min_point && m_max_point == other.m_max_point;
    }

private:
    POINT_TYPE m_min_point;
    POINT_TYPE m_max_point;
};

}  // namespace KTL
