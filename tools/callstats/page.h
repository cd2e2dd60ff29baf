// The report as one self-contained web page.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/callstats/story.h"

// The whole page: the figures, the charts each followed by its numbers, and
// the display files (name as shown, bytes) as callers see them.
std::string Page(const Story& S, const std::string& Title,
                 const std::vector<std::pair<std::string, std::string>>& Displays);
