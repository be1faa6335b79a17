#pragma once
// What the engines' commands run with: the AI helper service, the analysis runs and the query
// expansion table, made once by the application and living until it ends. Tests make their own
// with other folders, services and samplers.

#include "engines/analysis.h"
#include "engines/helper_service.h"
#include "engines/query_expansion.h"

namespace zv::engines {

struct EnginesOptions {
  HelperService::Options helper{};
  WatchSettings watch{};
  QueryExpansion::Options expansion{};
};

struct EnginesState {
  EnginesState() : EnginesState(EnginesOptions{}) {}
  explicit EnginesState(EnginesOptions options)
      : helper(std::move(options.helper)), analysis(helper, std::move(options.watch)),
        expansion(std::move(options.expansion)) {}

  HelperService helper;
  Analysis analysis;  // declared after `helper`, which its watches use until they end
  QueryExpansion expansion;
};

}  // namespace zv::engines
