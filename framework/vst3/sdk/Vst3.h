// Everything of the VST3 binary interface the project declares, in one include.
#pragma once

#include "framework/vst3/sdk/Vst3Base.h"
#include "framework/vst3/sdk/Vst3Controller.h"
#include "framework/vst3/sdk/Vst3Factory.h"
#include "framework/vst3/sdk/Vst3Processor.h"
#include "framework/vst3/sdk/Vst3View.h"
