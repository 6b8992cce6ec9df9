// SPDX-License-Identifier: GPL-3.0-or-later
#include "BenchCommon.h"

#include "ui/UDM.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <map>
#include <stdexcept>

namespace BenchCommon {

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    // Seconds and nanoseconds both become milliseconds: 1 s and 500000000 ns give 1500.0.
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double median(std::vector<double> v) {
    if (v.empty())
        return std::nan("");
    // nth_element puts the mid-th smallest value at v[mid], with nothing greater before it. For an
    // odd count that value is the median. For an even count the lower middle is the largest of the
    // first mid values. For example {4,1,3,2} gives mid 2, v[2] = 3 and a lower middle of 2, so
    // the result is 2.5. The vector is taken by value, so the caller's order is left alone.
    const std::size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + mid, v.end());
    const double upper = v[mid];
    if (v.size() % 2)
        return upper;
    return (upper + *std::max_element(v.begin(), v.begin() + mid)) / 2;
}

// ---------------------------------------------------------------------------

namespace {
// Samples by measure name, gathered over every repetition until the closing table reads them
// through kept().
std::map<std::string, Samples> g_samples;
} // namespace

void keep(const std::string &measure, const std::vector<double> &ours,
          const std::vector<double> &floor, const std::vector<double> &extra) {
    // operator[] creates the entry on the first call, so a measure counts as kept even when every
    // vector passed is empty. Later calls append, so repetitions pile up rather than replace one
    // another.
    Samples &s = g_samples[measure];
    s.ours.insert(s.ours.end(), ours.begin(), ours.end());
    s.floor.insert(s.floor.end(), floor.begin(), floor.end());
    s.extra.insert(s.extra.end(), extra.begin(), extra.end());
}

const Samples *kept(const std::string &measure) {
    const auto it = g_samples.find(measure);
    // A std::map element stays at the same address when other measures are added later, so the
    // pointer stays usable.
    return it == g_samples.end() ? nullptr : &it->second;
}

bool anyKept() {
    // True after any keep() call, even one that added no values.
    return !g_samples.empty();
}

// ---------------------------------------------------------------------------

std::string figure(double value, const char *unit, const char *what) {
    // Longer text is cut to 79 characters by snprintf. For example figure(3.5, "ms") gives "3.50
    // ms".
    char text[80];
    if (what)
        std::snprintf(text, sizeof text, "%.2f %s (%s)", value, unit, what);
    else
        std::snprintf(text, sizeof text, "%.2f %s", value, unit);
    return std::string(text);
}

SummaryTable::SummaryTable(FILE *out, const char *title, int measureWidth, int oursWidth,
                           int floorWidth)
    : m_out(out), m_measureWidth(measureWidth), m_oursWidth(oursWidth), m_floorWidth(floorWidth) {
    std::fprintf(m_out, "\nSummary: %s\n", title);
    // The heads go through row(), so they line up with the data rows.
    row("measure", "ours", "floor", "ratio", "goal", "met");
}

void SummaryTable::line(const std::string &measure, const std::string &ours,
                        const std::string &floor, double ratio, const char *goal, int met) const {
    // Stays "-" for a NaN ratio; 1.234 becomes "1.23x".
    char ratioText[16] = "-";
    if (!std::isnan(ratio))
        std::snprintf(ratioText, sizeof ratioText, "%.2fx", ratio);
    // Negative shows "-", zero shows "NO" and any other value shows "yes".
    const char *metText = met < 0 ? "-" : (met ? "yes" : "NO");
    row(measure.c_str(), ours.c_str(), floor.c_str(), ratioText, goal, metText);
}

void SummaryTable::row(const char *measure, const char *ours, const char *floor, const char *ratio,
                       const char *goal, const char *met) const {
    // The measure is left-aligned and ours and floor are right-aligned in their given widths.
    // Ratio, goal and met have fixed widths of 7, 10 and 4. Longer text pushes the rest of the row
    // right rather than being cut.
    std::fprintf(m_out, "%-*s %*s %*s %7s %10s %4s\n", m_measureWidth, measure, m_oursWidth, ours,
                 m_floorWidth, floor, ratio, goal, met);
}

// ---------------------------------------------------------------------------

PlainDb::PlainDb(const QString &path) {
    // Without SQLITE_OPEN_CREATE a missing file makes the open fail instead of creating an empty
    // database.
    if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK) {
        // The message is copied before the close, because the close frees the handle that owns it.
        const std::string error = sqlite3_errmsg(m_db);
        sqlite3_close_v2(m_db);
        throw std::runtime_error("sqlite3_open_v2: " + error);
    }
    // Waits up to 2000 ms for a lock held by another connection before a step reports SQLITE_BUSY.
    sqlite3_busy_timeout(m_db, 2000);
}

PlainDb::~PlainDb() {
    sqlite3_close_v2(m_db);
}

Statement::Statement(const PlainDb &db, const char *sql) : m_db(db.handle()) {
    // A length of -1 reads the SQL up to its NUL. Any text after the first statement is ignored.
    // When this throws, the destructor does not run.
    if (sqlite3_prepare_v2(m_db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("sqlite3_prepare_v2: ") + sqlite3_errmsg(m_db));
}

Statement::~Statement() {
    sqlite3_finalize(m_stmt);
}

void Statement::fail() const {
    // Reports the connection's most recent error, so call it right after the failing step.
    throw std::runtime_error(std::string("sqlite3_step: ") + sqlite3_errmsg(m_db));
}

ScanResult stepAll(const Statement &statement) {
    sqlite3_stmt *stmt = statement.handle();
    const int columns = sqlite3_column_count(stmt);
    ScanResult result;
    // Every value read is folded into sink, which is handed to DoNotOptimize at the end, so the
    // compiler cannot drop the column reads.
    qint64 sink = 0;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        ++result.rows;
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(stmt, c)) {
            case SQLITE_INTEGER:
                sink += sqlite3_column_int64(stmt, c);
                break;
            case SQLITE_FLOAT:
                // The double is truncated only to feed sink.
                sink += qint64(sqlite3_column_double(stmt, c));
                break;
            case SQLITE_TEXT: {
                // sqlite3_column_text is called before sqlite3_column_bytes, so the byte count is
                // that of the UTF-8 text just fetched. Reading the last byte makes the fetch count
                // as used.
                const unsigned char *text = sqlite3_column_text(stmt, c);
                const int bytes = sqlite3_column_bytes(stmt, c);
                result.textBytes += bytes;
                if (bytes > 0)
                    sink += text[bytes - 1];
                break;
            }
            case SQLITE_BLOB:
                benchmark::DoNotOptimize(sqlite3_column_blob(stmt, c));
                // Blob sizes are added to textBytes too. NULL columns fall to the default case and
                // add nothing.
                result.textBytes += sqlite3_column_bytes(stmt, c);
                break;
            default:
                break;
            }
        }
    }
    // Any result other than SQLITE_DONE, such as SQLITE_BUSY after the timeout, throws through
    // fail().
    if (rc != SQLITE_DONE)
        statement.fail();
    benchmark::DoNotOptimize(sink);
    return result;
}

// ---------------------------------------------------------------------------

std::unique_ptr<TDM> openNotebook(const QString &path) {
    auto dm = std::make_unique<TDM>(nullptr, path);
    // Success is judged only by FDQuery1 being open once the data module is built.
    if (!dm->FDQuery1.isOpen())
        throw std::runtime_error("the data module could not open " + path.toStdString());
    return dm;
}

FILE *summaryStream(int argc, char **argv) {
    // 19 is the length of "--benchmark_format=". "--benchmark_format=json" sends the table to
    // stderr. "--benchmark_format=console", or no such flag, keeps it on stdout.
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_format=", 19) == 0 &&
            std::strcmp(argv[i] + 19, "console") != 0)
            return stderr;
    return stdout;
}

} // namespace BenchCommon
