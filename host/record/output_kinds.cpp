/*
 * Answers questions about output formats by scanning the output_formats table from its start, by
 * use, by kind or by a path's extension. The order of its rows matters: the first row of a use is
 * the default whose extension output_format_for appends to a bare name.
 */
#include "host/record/output_kinds.h"

#include <sys/stat.h>

#include <cctype>

namespace koopwind {

const output_format& default_format(output_use use)
{
    for (const output_format& f : output_formats)
        if (f.use == use)
            return f;
    // Keeps the returned reference valid when no row has this use; the table must not be empty.
    return output_formats[0];
}

const output_format& format_of(output_kind kind)
{
    for (const output_format& f : output_formats)
        if (f.kind == kind)
            return f;
    return output_formats[0];
}

std::string extensions_for(output_use use)
{
    std::string list;
    for (const output_format& f : output_formats)
        if (f.use == use)
            list += (list.empty() ? "" : ", ") + std::string(f.extension);
    return list;
}

// The extension of the last part of a path, lower case, with its dot; empty when
// the name has none (a leading dot, as in ".show", starts no extension).
static std::string extension_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.rfind('.');
    // Also drops a dot in a folder's name: in "a.b/show" the dot is at 1 and the base at 4.
    if (dot == std::string::npos || dot <= base)
        return {};
    std::string ext = path.substr(dot);
    // tolower is undefined for negative values, which a plain char can hold for non-ASCII bytes.
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

const output_format* output_format_for(std::string& path, output_use use, std::string& problem)
{
    const std::string ext = extension_of(path);
    struct stat st {};
    if (ext.empty() && (path.empty() || path.back() == '/' || (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))))
        return &default_format(use);  // a folder: the file's own check refuses it by name
    if (ext.empty()) {
        const output_format& f = default_format(use);
        path += f.extension;
        return &f;
    }
    for (const output_format& f : output_formats) {
        // `ext` is lower case, so SHOW.GIF matches ".gif" while `path` keeps its spelling; a table
        // entry with capitals would never match.
        if (ext != f.extension)
            continue;
        // The first row with the extension decides, so one extension cannot serve two uses through
        // separate rows.
        if (f.use == use)
            return &f;
        problem = "'" + path + "' names " + f.what + (use == output_use::recording ? "; --record writes " : "; --screenshot writes ") +
                  extensions_for(use) + (use == output_use::recording ? " (for a still: --screenshot)" : " (for a recording: --record)");
        return nullptr;
    }
    problem = "'" + path + "': " + ext + " is no format koopwind writes; " +
              (use == output_use::recording ? "--record writes " : "--screenshot writes ") + extensions_for(use);
    return nullptr;
}

} // namespace koopwind
