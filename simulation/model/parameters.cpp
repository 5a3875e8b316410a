/*
 * Builds one immutable default parameter set and lends every caller the same pointer.
 */
#include "simulation/model/parameters.h"

namespace ecosim {

const std::shared_ptr<const ModelParameters>& DefaultParameters() {
  // Initialised on the first call, once even if threads race.
  static const std::shared_ptr<const ModelParameters> defaults = std::make_shared<const ModelParameters>();
  return defaults;
}

}  // namespace ecosim
