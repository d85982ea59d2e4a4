// The sound bank as the container kit's commands read it (sndtool.cpp), for
// sndtool's command line.
#pragma once

#include "tools/common/container.h"

namespace zl::tools {

extern const ContainerFormat sound_banks;

}  // namespace zl::tools
