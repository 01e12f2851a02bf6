// Creation and deletion of matcher handles and their parameters.
#include "matcher_module/matcher_handle.h"

#include <new>

#include "matcher_module/export_guard.h"

namespace tqe {

MatchParams DefaultMatchParams() {
  MatchParams p{};
  p.maxRotation = 45;
  p.distanceTolerance = 6;
  p.angleTolerance = 15;
  p.minPairDistance = 10;
  p.minSeedDistance = 20;
  p.minMatchShare = 20;
  p.typeMismatchWeight = 5;
  p.typeMismatchFactor = 7;
  p.qualityRampLength = 128;
  p.neighbourRadius = 40;
  return p;
}

int* MatcherParameter(TQM_Matcher* matcher, int id, int* least, int* most) {
  struct Entry {
    int id;
    int32_t MatchParams::*field;
    int least, most;
  };
  static constexpr Entry kEntries[] = {
      {TQM_PARAM_MAX_ROTATION, &MatchParams::maxRotation, 0, 180},
      {TQM_PARAM_DISTANCE_TOLERANCE, &MatchParams::distanceTolerance, 0, 64},
      {TQM_PARAM_ANGLE_TOLERANCE, &MatchParams::angleTolerance, 0, 180},
      {TQM_PARAM_MIN_PAIR_DISTANCE, &MatchParams::minPairDistance, 0, 1023},
      {TQM_PARAM_MIN_SEED_DISTANCE, &MatchParams::minSeedDistance, 0, 1023},
      {TQM_PARAM_MIN_MATCH_SHARE, &MatchParams::minMatchShare, 0, 100},
      {TQM_PARAM_TYPE_MISMATCH_WEIGHT, &MatchParams::typeMismatchWeight, 0, 10},
      {TQM_PARAM_TYPE_MISMATCH_FACTOR, &MatchParams::typeMismatchFactor, 0, 10},
      {TQM_PARAM_QUALITY_RAMP, &MatchParams::qualityRampLength, 1, 256},
      {TQM_PARAM_NEIGHBOUR_RADIUS, &MatchParams::neighbourRadius, 0, 1023},
  };
  if (id == TQM_PARAM_SEARCH_MODE) {
    *least = TQM_SEARCH_PLAIN;
    *most = TQM_SEARCH_CACHED_REDUCED;
    return &matcher->searchMode;
  }
  for (const Entry& e : kEntries) {
    if (e.id != id) continue;
    *least = e.least;
    *most = e.most;
    return &(matcher->params.*e.field);
  }
  return nullptr;
}

}  // namespace tqe

using namespace tqe;

namespace {

// A context for the largest sets and grids the matcher uses.
bool CreateFullContext(const MatchParams& params, MatcherContext* context) {
  return CreateMatcherContext(kMaxMatchMinutiae, kBlockMapSide, kBlockMapSide, kMaxMatchMinutiae,
                              kBlockMapSide, kBlockMapSide, &params, context);
}

}  // namespace

TQM_API(int) TQM_Create(TQM_HANDLE* handle) {
  if (!handle) return TQM_ERR_INVALID_PARAMETERS;
  *handle = nullptr;
  return GuardExport([&] {
    auto* matcher = new (std::nothrow) TQM_Matcher;
    if (!matcher) return TQM_ERR_OUT_OF_MEMORY;
    matcher->params = DefaultMatchParams();
    if (!CreateFullContext(matcher->params, &matcher->context)) {
      delete matcher;
      return TQM_ERR_OUT_OF_MEMORY;
    }
    if (!CreateMatcherContextNoWeights(kMaxMatchMinutiae, kBlockMapSide, kBlockMapSide,
                                       kMaxMatchMinutiae, kBlockMapSide, kBlockMapSide, nullptr,
                                       &matcher->noMapContext)) {
      DestroyMatcherContext(&matcher->context);
      delete matcher;
      return TQM_ERR_OUT_OF_MEMORY;
    }
    *handle = matcher;
    return TQM_OK;
  });
}

TQM_API(int) TQM_Delete(TQM_HANDLE handle) {
  if (!handle) return TQM_ERR_INVALID_PARAMETERS;
  DestroyMatcherContext(&handle->context);
  DestroyMatcherContextNoWeights(&handle->noMapContext);
  delete handle;
  return TQM_OK;
}

TQM_API(int) TQM_GetParameter(TQM_HANDLE handle, int id, int* value) {
  if (!handle || !value) return TQM_ERR_INVALID_PARAMETERS;
  int least = 0, most = 0;
  const int* parameter = MatcherParameter(handle, id, &least, &most);
  if (!parameter) return TQM_ERROR;
  *value = *parameter;
  return TQM_OK;
}

TQM_API(int) TQM_SetParameter(TQM_HANDLE handle, int id, int value) {
  if (!handle) return TQM_ERR_INVALID_PARAMETERS;
  int least = 0, most = 0;
  int* parameter = MatcherParameter(handle, id, &least, &most);
  if (!parameter || value < least || value > most) return TQM_ERROR;
  if (id == TQM_PARAM_QUALITY_RAMP && value != *parameter) {
    // The context holds the quality weights made from the ramp: a new one.
    MatchParams params = handle->params;
    params.qualityRampLength = value;
    MatcherContext context{};
    if (!CreateFullContext(params, &context)) {
      return TQM_ERR_OUT_OF_MEMORY;
    }
    DestroyMatcherContext(&handle->context);
    handle->context = context;
  }
  *parameter = value;
  return TQM_OK;
}
