// What a boot disk's run is held against its oracle by: the places a backup
// is named in masked, the run's members of a report, a device's members of
// romsmith-card's report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bootdisk_guest.h"

// The text with the place a line names after `sign` (up to `end` on the
// line) as <place>.
std::string withPlaceMasked(std::string text, const std::string& sign, const std::string& end = "\n");

// Every place a backup is named in: the backup line, the stand-in line, the
// line after a failed walk, the last word.
std::string withBackupPlacesMasked(const std::string& text);

// The run's members of a report: from "outcome" to the "backup" line, the
// backup's path masked.
std::string runMembers(const std::string& json);

// A member of a device of a report ("config_after" of "00:05.0").
std::string deviceField(const std::string& json, const std::string& slot, const std::string& key);

// A number member of a device of a report ("page_loads_cut_short").
std::string deviceNumber(const std::string& json, const std::string& slot, const std::string& key);

// A run on a disk that refuses its writes: the lines that say no backup and
// no record could be kept, no write of the EPROM begun, the EPROM still
// `before`, status 1.
void expectNothingStoredWithoutBackup(const BootdiskRun& guest, const std::vector<std::uint8_t>& before);
