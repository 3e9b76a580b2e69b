# The G^2 over quantile bins: the bins, their expected counts, the
# minimisation with derivatives from the bins, and the information of the
# binned data.

# The information of binned data at x, sum n/p dp dp', with f a G^2 with
# the attributes of g2_value and dp by central differences with steps h;
# NULL where a value is not finite.
g2_information <- function(f, x, h) {
  f0 <- f(x)
  J <- matrix(0, length(attr(f0, "p")), length(x))
  for (j in seq_along(x)) {
    y1 <- y2 <- x
    y1[j] <- x[j] + h[j]
    y2[j] <- x[j] - h[j]
    p1 <- attr(f(y1), "p")
    p2 <- attr(f(y2), "p")
    if (is.null(p1) || is.null(p2)) return(NULL)
    J[, j] <- (p1 - p2) / (2 * h[j])
  }
  H <- binned_information(J, attr(f0, "p"), attr(f0, "n"))
  dimnames(H) <- list(names(x), names(x))
  H
}

# The information sum n/p dp dp' of bins with probabilities p (kept above
# 1e-12), cell sizes n and derivatives J (a row per bin).
binned_information <- function(J, p, n) {
  w <- pmax(p, 1e-12)
  crossprod(J * (sqrt(n * w) / w))
}

# The bins of the G^2: per cell of the conditions and response, the
# observed 0.1, 0.3, 0.5, 0.7, 0.9 quantiles and the counts between them
# (a response with fewer than 10 trials in a cell is one bin). The bin
# edges of all cells and responses, each response's list closed by Inf,
# form one vector of times, so that one call of pddm gives every
# expected count.
g2_setup <- function(t, x, data, cols) {
  cell <- condition_cells(data, cols)
  probs <- c(0.1, 0.3, 0.5, 0.7, 0.9)
  edges <- x_of <- first <- n_of <- item <- counts <- numeric(0)
  k <- 0L
  for (c in levels(cell)) for (r in c(1, 0)) {
    i <- which(cell == c & x == r)
    q <- if (length(i) >= 10)
      stats::quantile(t[i], probs, names = FALSE, type = 8) else numeric(0)
    k <- k + 1L
    edges <- c(edges, q, Inf)
    counts <- c(counts, diff(c(0, vapply(q, function(b) sum(t[i] <= b), 0),
                               length(i))))
    x_of <- c(x_of, rep(r, length(q) + 1L))
    item <- c(item, rep(k, length(q) + 1L))
    first <- c(first, rep(which(cell == c)[1], length(q) + 1L))
    n_of <- c(n_of, rep(sum(cell == c), length(q) + 1L))
  }
  list(edges = edges, x = x_of, counts = counts, n = n_of,
       # Positions that open a response's list of bins.
       opens = c(TRUE, item[-1] != item[-length(item)]),
       first = first, bins = length(edges) - nlevels(cell))
}

# G^2 at per-trial parameters tp; with gradient, also the derivatives of
# the bins' probabilities in the parameters of their cells (attribute
# "dp", a row per bin and the columns gradient_names), where they could
# all be computed.
g2_value <- function(g2, tp, s, gradient = FALSE) {
  p <- lapply(tp, function(x) if (length(x) == 1L) x else x[g2$first])
  cdf <- native("ddm_cdf")
  P <- .Call(cdf, g2$edges, g2$x, p$a, p$v, p$z, p$Ter, p$eta, p$sz, p$st, s,
             gradient, threads_arg())
  if (!is.null(attr(P, "flag"))) return(NA_real_)
  below <- c(0, P[-length(P)])
  below[g2$opens] <- 0
  p_bin <- pmax(P - below, 0)
  E <- g2$n * pmax(p_bin, 1e-300)
  O <- g2$counts
  # With the bins' probabilities, cell sizes and counts, for the gradient
  # and the information (ddm_g2_nlminb).
  out <- structure(2 * sum(O[O > 0] * log(O[O > 0] / E[O > 0])), p = p_bin,
                   n = g2$n, O = O)
  dP <- attr(P, "gradient")
  if (gradient && !anyNA(dP)) {
    d_below <- rbind(0, dP[-nrow(dP), , drop = FALSE])
    d_below[g2$opens, ] <- 0
    attr(out, "dp") <- dP - d_below
  }
  out
}

# The derivatives J (a row per bin) of the bins' probabilities in theta,
# from dp, those in the parameters of the bins' cells at the positions
# first (g2_value's), and the map qmap from theta to per-trial parameters
# (NULL where infeasible), whose derivatives are taken by forward
# differences (backward where forward is infeasible): the map is cheap
# beside the distribution function, and smooth, so that steps of 1e-7
# leave errors of about that share of J.
g2_jacobian <- function(theta, qmap, dp, first) {
  # The parameters at the bins, a vector where each is a single value (a
  # fit without conditions: J is then one product), else a list (the
  # lengths are the map's, the same at every theta).
  at_first <- function(q) {
    q <- q[gradient_names]
    if (all(lengths(q) == 1L)) return(unlist(q, use.names = FALSE))
    lapply(q, function(x) if (length(x) == 1L) x else x[first])
  }
  q0 <- at_first(qmap(theta))
  single <- is.numeric(q0)
  dQ <- matrix(0, length(gradient_names), length(theta))
  J <- matrix(0, nrow(dp), length(theta))
  for (k in seq_along(theta)) {
    h <- 1e-7 * max(1, abs(theta[k]))
    for (d in c(h, -h)) {
      th <- theta
      th[k] <- th[k] + d
      q <- qmap(th)
      if (is.null(q)) next
      q <- at_first(q)
      if (single) {
        dQ[, k] <- (q - q0) / d
      } else for (j in seq_along(gradient_names)) {
        dq <- (q[[j]] - q0[[j]]) / d
        if (any(dq != 0)) J[, k] <- J[, k] + dp[, j] * dq
      }
      break
    }
  }
  if (single) dp %*% dQ else J
}

# Minimises a G^2, f(theta) with the attributes of g2_value, by nlminb
# with its gradient and Hessian from the bins: with p the bins'
# probabilities and J their derivatives in theta (f(theta, TRUE)'s
# attribute "J", from the gradient of the distribution function; where it
# has none, forward differences of the one vector of bin probabilities,
# which cost as much as a finite-difference gradient of G^2 itself), the
# gradient is
# -2 sum O/p dp and the Hessian twice the information of the binned data,
# 2 sum n/p dp dp'. nlminb's trust-region Newton steps then need far fewer
# iterations than its quasi-Newton steps from a finite-difference
# gradient alone.
ddm_g2_nlminb <- function(theta, f) {
  last <- new.env()
  # The objective keeps its last value, which the derivatives start from.
  value <- function(th) {
    last$at <- th
    last$value <- f(th)
    as.vector(last$value)
  }
  bins <- function(th) {
    if (identical(th, last$th)) return(last)
    # J from the gradient of the distribution function through the map
    # (f with gradient), else by differences.
    cur <- f(th, TRUE)
    if (is.null(attr(cur, "J")) && identical(th, last$at)) cur <- last$value
    p0 <- attr(cur, "p")
    if (is.null(p0)) stop("internal: derivatives asked where G^2 is not finite")
    J <- attr(cur, "J")
    if (is.null(J)) J <- matrix(0, length(p0), length(th))
    if (is.null(attr(cur, "J"))) for (j in seq_along(th)) {
      h <- 1e-6 * max(1, abs(th[j]))
      for (d in c(h, -h)) { # backwards where forwards is infeasible
        t2 <- th
        t2[j] <- t2[j] + d
        pj <- attr(f(t2), "p")
        if (!is.null(pj)) {
          J[, j] <- (pj - p0) / d
          break
        }
      }
    }
    last$th <- th
    last$gradient <- -2 * colSums((attr(cur, "O") / pmax(p0, 1e-12)) * J)
    last$hessian <- 2 * binned_information(J, p0, attr(cur, "n"))
    last
  }
  stats::nlminb(theta, value, gradient = function(th) bins(th)$gradient,
                hessian = function(th) bins(th)$hessian,
                control = tight_control)
}
