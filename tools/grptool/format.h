// The group file as the container kit's commands read it (grptool.cpp),
// for grptool's command line and its commands in files of their own.
#pragma once

#include "tools/common/container.h"

namespace zl::tools {

extern const ContainerFormat group_files;

}  // namespace zl::tools
