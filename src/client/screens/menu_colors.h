// The colours of the menu screens (premultiplied; all opaque but the panel fill).
#pragma once

#include "engine/image.h"

namespace vantrel::client {

inline constexpr engine::Color kAmber{255, 204, 102, 255};
inline constexpr engine::Color kGreyText{138, 134, 150, 255};
inline constexpr engine::Color kDimText{90, 86, 100, 255};
inline constexpr engine::Color kPanelFill{18, 14, 26, 238};
inline constexpr engine::Color kPanelEdge{90, 74, 42, 255};
inline constexpr engine::Color kFieldFill{20, 16, 28, 255};
inline constexpr engine::Color kIdleEdge{58, 54, 68, 255};
inline constexpr engine::Color kTypedText{216, 212, 224, 255};
inline constexpr engine::Color kErrorText{255, 107, 91, 255};

}  // namespace vantrel::client
