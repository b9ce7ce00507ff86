// The recognition result's constructor, for a Windows build without the OCR engine (the
// scripted recogniser makes results but nothing here recognises).

#include "ocr/OcrEngine.h"
#include "platform/clock.h"

namespace zelvo {

OcrEngine::OcrResult::OcrResult() : Id(Guid::NewGuid()), Timestamp(GetClock().WallNow()) {}

}  // namespace zelvo
