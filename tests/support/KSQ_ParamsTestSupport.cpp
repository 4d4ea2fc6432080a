// Registers the stored description of the test module shared by the parameter-layer tests.
#include "support/KSQ_ParamsTestSupport.h"

KSQ_REGISTER_STORED_DESCRIPTION(KSQ_ParamsTest::DescribedCompressorDescription);
