/*
 * Formats finished values into the text a command returns, without touching files or streams.
 * installReport supplies the version and directory record that the current and installed reports
 * prefix with a word, so a change to it changes all three. isoUtcTime gives the signed list its
 * expiry by integer arithmetic alone, independent of the machine's time zone.
 */
#include "tool/tool_report.h"

#include "store/path_text.h"

#include <cstdio>

namespace vostrel {

namespace {

constexpr char tab[] = "\t";

// Every line has six fields and five tabs; an absent value leaves its field empty, so later
// columns keep their positions.
std::string releaseLine(const ReleaseEntry& entry) {
    return entry.version + tab + entry.notes + tab + entry.windows.url + tab +
           entry.windows.sha256 + tab + entry.linux.url + tab + entry.linux.sha256 + "\n";
}

} // namespace

std::string manifestReport(const ReleaseManifest& manifest) {
    std::string report = "latest " + manifest.latest + "\n";
    for (const ReleaseEntry& entry : manifest.releases) {
        report += releaseLine(entry);
    }
    return report;
}

std::string settingsReport(const LauncherSettings& settings) {
    return "source " + settings.source + "\nselected " + settings.selected + "\nprevious " +
           settings.previous + "\n";
}

std::string currentReport(const InstalledRelease& current) {
    return "current " + installReport(current);
}

std::string currentNoneReport(std::string_view sentence) {
    return "current none: " + std::string(sentence) + "\n";
}

std::string installedReport(const std::vector<InstalledRelease>& installed) {
    // An empty list gives an empty text, not a placeholder line.
    std::string report;
    for (const InstalledRelease& release : installed) {
        report += "installed " + installReport(release);
    }
    return report;
}

std::string installReport(const InstalledRelease& release) {
    return release.version + tab + pathText(release.directory) + "\n";
}

std::string keyReport(const std::string& keyId, const std::string& publicKeyLine) {
    return "key " + keyId + "\nVOSTREL_RELEASE_KEYS " + publicKeyLine + "\n";
}

std::string signedListReport(const std::string& keyId, std::uint64_t serial, std::int64_t expires) {
    return "key " + keyId + "\nserial " + std::to_string(serial) + "\nexpires " +
           isoUtcTime(expires) + "\n";
}

std::string trustReport(const TrustRecord& record) {
    return "key " + record.keyId + "\nserial " + std::to_string(record.serial) + "\nsha256 " +
           record.manifestSha256 + "\n";
}

std::string isoUtcTime(std::int64_t unixSeconds) {
    // Days since 1970-01-01 to a date of the proleptic Gregorian calendar, counted
    // in eras of 400 years (146,097 days) that start on 1 March, so the leap day
    // falls at the end of each counted year.
    const std::int64_t secondsPerDay = 86400;
    std::int64_t days = unixSeconds / secondsPerDay;
    std::int64_t second = unixSeconds % secondsPerDay;
    // Division truncates toward zero, so times before 1970 need moving to the day below. For -1
    // this turns day 0, second -1 into day -1, second 86399: 1969-12-31T23:59:59Z.
    if (second < 0) {
        second += secondsPerDay;
        --days;
    }
    days += 719468; // from 1970-01-01 to 0000-03-01
    // Rounds down for negative days too: -1 gives era -1, and its day of era is 146096, the last
    // one.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    // Takes out the leap days before dividing by 365. For the last day, 146096 - 100 + 4 - 1 =
    // 145999, which gives year 399 and not 400.
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // From March on, each five months hold 153 days. For 1970-01-01 the day of year is 306, so
    // this gives 10, which becomes month 1, and the day comes out as 1.
    const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153; // 0 is March
    const std::int64_t day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const std::int64_t month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    // January and February belong to the counted year that began the March before, hence the extra
    // one: 369 + 1600 + 1 = 1970.
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ",
                  static_cast<long long>(year), static_cast<long long>(month),
                  static_cast<long long>(day), static_cast<long long>(second / 3600),
                  static_cast<long long>(second / 60 % 60), static_cast<long long>(second % 60));
    return text;
}

} // namespace vostrel
