#include "morvik/core/morvikparam.h"

CMorvikParam* CMorvikParam::Instance() {
    // Built once even when several threads make the first call together;
    // never destroyed: a thread may still read it while the process exits.
    static CMorvikParam* instance = new CMorvikParam;
    return instance;
}
