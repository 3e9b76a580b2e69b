# A short analysis: simulate an experiment in two conditions that differ in
# drift, fit the diffusion model with drift by condition by maximum
# likelihood, print the summary and the test against one drift for both,
# and write the quantile-probability plot and the distribution-function
# plot as PNG files (qp.png, cdf.png) into the directory named by
# VELKOR_DEMO_DIR (default: a temporary directory).
lib <- Sys.getenv("VELKOR_LIB")
if (nzchar(lib)) .libPaths(c(normalizePath(lib), .libPaths()))
library(velkor)

truth <- list(a = 0.12, v = c(easy = 0.3, hard = 0.12), z = 0.06,
              Ter = 0.3, eta = 0.1, sz = 0.03, st = 0.1)
n <- 1000
cat("Simulating", n, "trials in each of two conditions (s = 0.1):\n")
cat("  a = 0.12, v = 0.3 (easy) and 0.12 (hard), z = 0.06, Ter = 0.3,",
    "eta = 0.1, sz = 0.03, st = 0.1\n\n")
set.seed(2026)
condition <- rep(names(truth$v), each = n)
d <- rddm(2 * n, a = truth$a, v = truth$v[condition], z = truth$z,
          Ter = truth$Ter, eta = truth$eta, sz = truth$sz, st = truth$st)
d$condition <- condition
print(table(condition = d$condition, response = d$response))

fit <- fit_ddm(d, depends = list(v = "condition"))
cat("\n")
print(summary(fit))

one <- fit_ddm(d)
lr <- 2 * (logLik(fit) - logLik(one))
df <- attr(logLik(fit), "df") - attr(logLik(one), "df")
cat(sprintf("\nDrift by condition against one drift: LR = %.1f on %d df, p = %.2g; AIC %.1f against %.1f\n",
            lr, df, pchisq(lr, df, lower.tail = FALSE), AIC(fit), AIC(one)))

cat("\nPredicted and observed (quantiles in s):\n")
qp_file <- file.path(Sys.getenv("VELKOR_DEMO_DIR", tempdir()), "qp.png")
cdf_file <- file.path(dirname(qp_file), "cdf.png")
dir.create(dirname(qp_file), showWarnings = FALSE, recursive = TRUE)
png(qp_file, width = 900, height = 650, res = 110)
qp <- plot(fit)
invisible(dev.off())
num <- vapply(qp, is.numeric, TRUE) & names(qp) != "n"
qp[num] <- round(qp[num], 3)
print(qp, row.names = FALSE)
png(cdf_file, width = 1100, height = 520, res = 110)
plot(fit, type = "cdf")
invisible(dev.off())
cat(sprintf("\nPlots written to %s and %s\n", qp_file, cdf_file))
