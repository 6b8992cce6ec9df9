// SPDX-License-Identifier: GPL-3.0-or-later
#include "CaseFold.h"

#include <QHash>

namespace CaseFold {

std::vector<char32_t> spellings(char32_t folded) {
    // Built on the first call by walking every code point except surrogates and listing each one
    // under the value it folds to. A key that folds to itself is then put first. For example 'a'
    // collects 'A', and becomes ['a', 'A'].
    static const QHash<char32_t, std::vector<char32_t>> inverse = [] {
        QHash<char32_t, std::vector<char32_t>> map;
        for (char32_t c = 0; c <= 0x10FFFF; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF)
                continue;
            const char32_t f = fold(c);
            if (f != c)
                map[f].push_back(c);
        }
        for (auto it = map.begin(); it != map.end(); ++it)
            if (fold(it.key()) == it.key())
                it.value().insert(it.value().begin(), it.key());
        return map;
    }();
    const auto it = inverse.constFind(folded);
    if (it != inverse.constEnd())
        return it.value();
    // Nothing else folds to this value, so it is its only spelling.
    return {folded};
}

} // namespace CaseFold
