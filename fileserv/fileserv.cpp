// FILESERV: name resolution, directory search, backup, erase and error report.
#include "fileserv/fileserv.h"

#include <algorithm>

#include "base/cp865.h"

namespace veld {

namespace {

constexpr Text<3> kBackupExtension{"BAK"};

// DOS names are not case-sensitive, and the platform matches them under the
// code page's upper-case rule: PAYROLL.bak and PAYROLL.BAK are one file.
bool same_name(std::string_view a, std::string_view b) {
    // The four-iterator form also compares lengths, so A.BAK and A.BAKX differ without reading
    // past the shorter name.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return cp865::to_upper(static_cast<unsigned char>(x)) == cp865::to_upper(static_cast<unsigned char>(y));
    });
}

}  // namespace

template <std::size_t N>
void FileServ::Path<N>::append(std::string_view piece) {
    // The length never exceeds N, so the subtraction cannot wrap. With 78 of 80 characters used,
    // "BAK" adds only "BA".
    std::size_t n = std::min(piece.size(), N - length);
    std::copy_n(piece.data(), n, chars.data() + length);
    length += n;
}

FileServ::FileServ(Platform& os, ErrMsg& errmsg, ErrorLog& errlog) : os_(os), errmsg_(errmsg), errlog_(errlog) {}

void FileServ::call(FileServRequest& request) {
    CallGuard guard{os_, active_, "FILESERV"};
    os_.return_code = 0;
    request.result = ' ';
    switch (request.function) {
        case 'I':
        case 'M':
            fetch_list(request);
            search(request);
            resolve(request);
            break;
        case 'O':
            // With a blank list, the search has no directory to try but the current one.
            list_.clear();
            search(request);
            resolve(request);
            break;
        case 'F':
            fetch_list(request);
            position_ = 0;
            take_entry(request);
            resolve(request);
            // Set only after resolve, which drops the directory when it sees 'N'; the resolved
            // path thus keeps the first entry's directory.
            if (!found_) request.result = 'N';
            break;
        case 'B':
            backup(request);
            break;
        case 'E':
            erase(request);
            break;
        case 'L':
            report(request);
            break;
        default:
            request.result = 'O';
            break;
    }
}

void FileServ::fetch_list(const FileServRequest& request) {
    list_.clear();
    if (request.path_variable.is_blank()) return;
    std::size_t length = os_.environment(request.path_variable.trimmed(), std::span<char>(list_.bytes));
    // The clamp keeps the scan inside the 256 characters, whatever length the platform reports.
    length = std::min(length, kListLength);
    // A tab or any other control character ends the list.
    std::size_t end = 0;
    while (end < length && list_.byte(end) >= ' ') ++end;
    std::fill(list_.bytes.begin() + static_cast<std::ptrdiff_t>(end), list_.bytes.end(), ' ');
}

// Takes the directory from prefix_, so callers must set or clear that first. The suffix follows
// directly, with no separator of its own.
void FileServ::compose(Path<kPathLength>& path, const FileServRequest& request, const Text<3>& extension,
                       const Text<30>& suffix) const {
    path.clear();
    path.append(prefix_.view());
    path.append(request.file_name.up_to_blank());
    if (!(extension == "" || extension == ".")) {
        path.append(".");
        path.append(extension.up_to_blank());
    }
    path.append(suffix.up_to_blank());
}

void FileServ::query(FileServRequest& request) {
    std::uint16_t attributes = 0;
    found_ = os_.get_attributes(path_.view(), attributes);
    if (found_) request.attributes.set(attributes);
}

// Consumes one entry and leaves position_ on its ";" or at 257. For "A;B" the first call stops at
// 2; the next steps over the ";" and reads B at 3. The step up front guarantees progress even on
// an empty entry.
void FileServ::take_entry(FileServRequest& request) {
    prefix_.clear();
    ++position_;
    while (position_ <= kListLength && list_[position_ - 1] != ';') {
        char c = list_[position_ - 1];
        if (c != ' ' && prefix_.length < kPrefixLength - 1) prefix_.append(std::string_view(&c, 1));
        ++position_;
    }
    // An empty prefix gets no backslash: a lone "\" would name the root, not the current
    // directory.
    if (prefix_.length > 0 && prefix_.chars[prefix_.length - 1] != '\\') prefix_.append("\\");
    compose(path_, request, request.extension, {});
    query(request);
}

void FileServ::search(FileServRequest& request) {
    bool explicit_empty = false;
    // Starting as ";" makes a leading ";" count as an empty entry. "A;;B" sets the flag at index
    // 2, but "A; ;B" does not.
    char previous = ';';
    for (std::size_t i = 0; i < kListLength; ++i) {
        if (list_[i] == ';' && previous == ';') explicit_empty = true;
        previous = list_[i];
    }
    found_ = false;
    if (!explicit_empty) {
        prefix_.clear();
        compose(path_, request, request.extension, {});
        query(request);
    }
    position_ = 0;
    while (!found_ && position_ <= kListLength) take_entry(request);
    if (!found_) request.result = 'N';
}

void FileServ::resolve(FileServRequest& request) {
    // After a failed search prefix_ still holds the last entry tried, which must not reach the
    // resolved path.
    if (request.result == 'N') prefix_.clear();
    Text<30> suffix = request.suffix;
    if (suffix.is_blank()) suffix.assign(request.function == 'I' ? request.input_suffix.view()
                                                                 : request.output_suffix.view());
    // Tests the suffix already chosen, so "[N]" is replaced whether it came from suffix or
    // input_suffix.
    if (request.function == 'I' && suffix == "[N]") suffix.assign("[T]");
    compose(path_, request, request.extension, suffix);
    request.resolved_path.assign(path_.view());
}

void FileServ::backup(FileServRequest& request) {
    if (request.backup_flag != 'Y') return;
    std::array<char, 2> value{};
    std::size_t length = os_.environment("BACKUP", value);
    if (length == 2) {
        std::string_view v(value.data(), 2);
        if (v == "NO" || v == "no") return;
    }
    // The prefix may remain from an earlier call; clearing it keeps both names in the current
    // directory.
    prefix_.clear();
    compose(backup_path_, request, kBackupExtension, {});
    compose(path_, request, request.extension, {});
    // The file is its own backup name: deleting "the old backup" would
    // destroy it, so there is nothing to do.
    if (same_name(path_.view(), backup_path_.view())) return;
    // Deletion comes first because a DOS rename does not replace an existing file. The rename runs
    // last, so its outcome is the one left in the return code.
    os_.delete_file(backup_path_.view());
    os_.rename_file(path_.view(), backup_path_.view());
}

void FileServ::erase(FileServRequest& request) {
    fetch_list(request);
    search(request);
    if (request.result == 'N') return;
    // resolve is not run here, so path_ is still the plain name that the last query found, without
    // any suffix.
    if (!os_.delete_file(path_.view()) && os_.return_code == dos::kAccessDenied) request.result = 'A';
}

void FileServ::report(FileServRequest& request) {
    message_.function = 'G';
    message_.code = request.error_code;
    errmsg_.call(message_);

    ErrorLogEntry& entry = log_request_.entry;
    entry.module_name = request.caller_name;
    entry.text.blank.clear();
    entry.text.message = message_.message;
    entry.text.status_label.assign(" STATUS=");
    // Copied from the request, so a code missing from the table is logged as itself beside
    // "UNKNOWN ERROR".
    entry.text.error_code = request.error_code;
    log_request_.function = 'P';
    errlog_.call(log_request_);
}

}  // namespace veld
