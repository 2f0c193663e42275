# The program's version block: the one place its maker and copyright year are written. The
# version itself is project(VERSION). The block's constants (platform/VersionInfo.h) and the
# copyright line of every string table (@COPYRIGHT_YEAR@) are made from these.
set(VELMORA_COMPANY_NAME "Ostrand Corporation")
set(VELMORA_COPYRIGHT_YEAR 2025)
