#pragma once

#include <juce_core/juce_core.h>

#include <ostream>

// GoogleTest prints a type it has no printer for as its bytes ("16-byte object
// <20-FB ...>"); a failed comparison of name tables prints the names instead.
// GoogleTest finds PrintTo by argument-dependent lookup, hence juce's namespace.
namespace juce
{

inline void PrintTo (const StringArray& names, std::ostream* out)
{
    *out << names.size() << (names.size() == 1 ? " name: {" : " names: {");

    for (int i = 0; i < names.size(); ++i)
    {
        *out << (i == 0 ? " " : ", ") << i + 1 << " \"";

        // Control characters shown as escapes: a stray tab or CR is what a
        // name-file failure is often about.
        for (auto c : names[i])
        {
            if (c == '"' || c == '\\')
                *out << '\\' << (char) c;
            else if (c < 0x20 || c == 0x7f)
                *out << "\\x" << String::toHexString ((int) c).paddedLeft ('0', 2);
            else
                *out << String::charToString (c);
        }

        *out << '"';
    }

    *out << " }";
}

} // namespace juce
