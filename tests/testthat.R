library(testthat)
library(velkor)

test_check("velkor")
