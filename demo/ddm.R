# Simulates a data set of the diffusion model with across-trial variability,
# evaluates the predicted joint distribution function at both boundaries,
# compares predicted and simulated choice proportions and quantiles, and
# plots the predicted curves over the simulated empirical distributions.
# The plot goes to the file named by VELKOR_DEMO_PNG (default ddm.png in a
# temporary directory).
lib <- Sys.getenv("VELKOR_LIB")
if (nzchar(lib)) .libPaths(c(normalizePath(lib), .libPaths()))
library(velkor)

model <- list(a = 0.12, v = 0.22, z = 0.055, Ter = 0.35, eta = 0.1,
              sz = 0.03, st = 0.1)
n <- 20000
cat("Model (s = 0.1, eta a standard deviation, Ter the centre of the",
    "non-decision range):\n")
cat(paste(names(model), unlist(model), sep = " = ", collapse = ", "), "\n")

set.seed(2026)
cat(sprintf("\nSimulating %d trials by the exact sampler ...\n", n))
data <- do.call(rddm, c(list(n = n), model))

pred <- function(f, ...) do.call(f, c(list(...), model))
responses <- c("upper", "lower")
P <- vapply(responses, function(r) pred(pddm, Inf, r), 0)
obs <- vapply(responses, function(r) mean(data$response == r), 0)
cat("\nChoice proportions\n")
print(data.frame(response = responses, predicted = round(P, 4),
                 simulated = round(obs, 4),
                 mc_se = round(sqrt(P * (1 - P) / n), 4)), row.names = FALSE)

probs <- c(0.1, 0.3, 0.5, 0.7, 0.9)
cat("\nResponse-time quantiles within each response\n")
for (r in responses) {
  rt <- data$rt[data$response == r]
  q_pred <- pred(qddm, probs * P[[r]], r)
  tab <- data.frame(quantile = probs, predicted = round(q_pred, 4),
                    simulated = round(unname(quantile(rt, probs)), 4))
  cat(sprintf("%s (%d trials)\n", r, length(rt)))
  print(tab, row.names = FALSE)
}

t <- seq(0.28, 1.2, length.out = 200)
curves <- sapply(responses, function(r) pred(pddm, t, r))
cat("\nPredicted P(T <= t, response)\n")
show <- c(0.35, 0.4, 0.45, 0.5, 0.6, 0.8, 1.0)
print(data.frame(t = show, upper = round(pred(pddm, show, "upper"), 5),
                 lower = round(pred(pddm, show, "lower"), 5)),
      row.names = FALSE)

png_file <- Sys.getenv("VELKOR_DEMO_PNG", file.path(tempdir(), "ddm.png"))
dir.create(dirname(png_file), showWarnings = FALSE, recursive = TRUE)
png(png_file, width = 900, height = 600)
cols <- c(upper = "#1b6ca8", lower = "#c0392b")
plot(NA, xlim = range(t), ylim = c(0, 1),
     xlab = "response time t", ylab = "P(T <= t, response)",
     main = "Diffusion model: predicted (lines) and simulated (steps)")
for (r in responses) {
  rt <- sort(data$rt[data$response == r])
  steps <- seq_along(rt) / n
  lines(c(min(t), rt), c(0, steps), type = "s", col = cols[[r]],
        lwd = 1)
  lines(t, curves[, r], col = cols[[r]], lwd = 3, lty = 2)
  abline(h = P[[r]], col = cols[[r]], lty = 3)
}
legend("right", bty = "n", lwd = c(3, 3, 1), lty = c(2, 2, 1),
       col = c(cols, "grey40"),
       legend = c("upper, predicted", "lower, predicted",
                  "simulated (empirical)"))
invisible(dev.off())
cat(sprintf("\nPlot written to %s\n", png_file))
