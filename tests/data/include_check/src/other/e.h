// A file no module claims.
#pragma once
