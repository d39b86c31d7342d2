// Materialisation of alias groups into Function records (see alias_groups.h).
#include "alias_groups.h"

#include <map>

#include <fmt/format.h>

namespace Zandrel {

void materialize_alias_groups(FunctionAnalysisResult& result,
                              const std::vector<AliasEntry>& aliases) {
    std::map<std::uint32_t, std::vector<const AliasEntry*>> by_host;
    for (const AliasEntry& alias : aliases) by_host[alias.host].push_back(&alias);

    for (const auto& [host, members] : by_host) {
        std::uint32_t producer_lo = 0;
        std::uint32_t producer_hi = 0;
        for (const Function& function : result.functions) {
            if (function.start == host) {
                producer_lo = function.producer_lo;
                producer_hi = function.producer_hi;
                break;
            }
        }
        std::vector<std::uint32_t> group;
        group.reserve(members.size());
        for (const AliasEntry* member : members) group.push_back(member->entry);

        for (const AliasEntry* member : members) {
            Function alias{};
            alias.start = member->entry;
            alias.end = member->end;
            alias.size = member->end - member->entry;
            alias.has_prologue = false;
            alias.has_jr_ra = false;
            alias.frame_size = 0;
            alias.name = fmt::format("func_{:08X}", member->entry);
            alias.is_data = false;
            alias.alias_host = host;
            alias.group_entries = group;
            alias.producer_lo = producer_lo;
            alias.producer_hi = producer_hi;
            result.functions.push_back(std::move(alias));
        }
    }
}

}  // namespace Zandrel
